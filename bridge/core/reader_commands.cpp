/*
 * Builds one CCID request per reader command and runs it through exchange::Run on the given
 * channel and port. Each routine fills an exchange::Request with the message type, the three
 * message-specific bytes, any command data, the expected answer type and its exchange flags. It
 * then reads byte 9 and the data out of the ResponseBuffer. AnswerData cuts the data out of the
 * framed answer, and CopyAnswer hands it to the caller or reports the needed length.
 */
#include "bridge/core/reader_commands.h"

#include <algorithm>

#include "bridge/core/exchange.h"
#include "bridge/core/frame.h"

namespace bridge {
namespace {

using frame::MessageType;

// The monitor command: an escape of 8 bytes whose second byte is 'T'.
constexpr std::size_t kMonitorCommandSize = 8;
// These are byte positions inside the monitor escape: byte 0 holds the request type, byte 1 the
// request and byte 2 the value.
constexpr std::size_t kMonitorCommandOffsetRequest = 1;
constexpr std::size_t kMonitorCommandOffsetValue = 2;
constexpr std::uint8_t kMonitorRequestType = 0x40;
constexpr std::uint8_t kMonitorRequest = 0x54;

// Only the length and byte 1 are checked, so any 8-byte escape with 0x54 second is treated as the
// monitor command, whatever its first byte.
bool IsMonitorCommand(std::span<const std::uint8_t> command) {
  return command.size() == kMonitorCommandSize && command[kMonitorCommandOffsetRequest] == kMonitorRequest;
}

// answerSize counts the whole framed answer; the data starts at kOffsetData and is answerSize
// minus kFrameOverhead bytes long.
std::span<const std::uint8_t> AnswerData(const exchange::ResponseBuffer& answer, std::size_t answerSize) {
  return std::span(answer).subspan(frame::kOffsetData, answerSize - frame::kFrameOverhead);
}

// Copies the answer data into the caller's span when it fits; otherwise
// reports the needed length in `length` and copies nothing.
Result CopyAnswer(std::span<const std::uint8_t> data, std::span<std::uint8_t> out, std::uint32_t& length) {
  // The length is set before the size check, so a caller with too small a span learns what it
  // needs: 20 data bytes into a 16-byte span give length 20, SCARD_E_INSUFFICIENT_BUFFER and no
  // copy.
  length = static_cast<std::uint32_t>(data.size());
  if (data.size() > out.size()) return kCallerBufferTooSmall;
  std::copy(data.begin(), data.end(), out.begin());
  return kSuccess;
}

}  // namespace

Result ReaderPowerOn(Channel& channel, int port, std::uint8_t powerSelect, std::span<std::uint8_t> atr,
                     std::uint8_t& atrLength, std::uint8_t& status) {
  exchange::Request request;
  request.type = MessageType::kIccPowerOn;
  request.specific = {powerSelect, 0, 0};
  request.expected = MessageType::kDataBlock;
  // This caps the answer data the exchange takes in at kMaxAtrLength bytes.
  request.maxAnswerData = kMaxAtrLength;
  exchange::ResponseBuffer answer;
  std::size_t answerSize = 0;
  Result result = exchange::Run(channel, port, request, answer, answerSize);
  if (result == kSuccess) {
    const std::span<const std::uint8_t> data = AnswerData(answer, answerSize);
    // An ATR larger than the caller's span is not copied and `status` is not written; only its
    // length is reported.
    if (data.size() > atr.size()) {
      atrLength = static_cast<std::uint8_t>(data.size());
      result = kCallerBufferTooSmall;
    } else {
      std::copy(data.begin(), data.end(), atr.begin());
      atrLength = static_cast<std::uint8_t>(data.size());
      status = answer[frame::kOffsetAnswerSpecific];
    }
  }
  // The card state follows the final result, so a too-small `atr` span also marks the card absent
  // and the slot powered off.
  channel.cardState.exchange(result == kSuccess ? kCardPresent : kCardAbsent);
  if (result == kSuccess) {
    channel.slot.PoweredOn();
  } else {
    channel.slot.PoweredOff();
  }
  return result;
}

Result PowerOnIntoAtrStore(Channel& channel, int port, std::uint8_t powerSelect, std::uint8_t& status) {
  // There is room for kAtrStoreSize bytes, but only the atrLength bytes the reader sent are
  // stored, and only on success.
  std::array<std::uint8_t, kAtrStoreSize> atr{};
  std::uint8_t atrLength = 0;
  const Result result = ReaderPowerOn(channel, port, powerSelect, atr, atrLength, status);
  if (result == kSuccess) channel.atr.StoreAtr(std::span(atr).first(atrLength));
  return result;
}

Result ReaderPowerOff(Channel& channel, int port, std::uint8_t& status) {
  exchange::Request request;
  request.type = MessageType::kIccPowerOff;
  request.expected = MessageType::kSlotStatus;
  request.headerOnly = true;
  exchange::ResponseBuffer answer;
  std::size_t answerSize = 0;
  const Result result = exchange::Run(channel, port, request, answer, answerSize);
  if (result == kSuccess) {
    status = answer[frame::kOffsetAnswerSpecific];
    channel.slot.PoweredOff();
  }
  return result;
}

Result ReaderXfrBlock(Channel& channel, int port, std::uint16_t level, std::span<const std::uint8_t> command,
                      std::span<std::uint8_t> answerOut, std::uint32_t& answerLength, std::uint8_t& chainParameter) {
  // The length is checked before anything is sent, so a command that is too long never reaches the
  // line.
  if (command.size() > kMaxCommandData) return kCommandTooLong;
  exchange::Request request;
  request.type = MessageType::kXfrBlock;
  // wLevelParameter goes low byte first: a level of 0x0102 gives the specific bytes 0x00, 0x02,
  // 0x01.
  request.specific = {0, static_cast<std::uint8_t>(level & 0xFF), static_cast<std::uint8_t>(level >> 8)};
  request.data = command;
  request.expected = MessageType::kDataBlock;
  request.honourTimeExtension = true;
  request.headerRetry = exchange::HeaderRetry::kSameSequence;
  exchange::ResponseBuffer answer;
  std::size_t answerSize = 0;
  const Result result = exchange::Run(channel, port, request, answer, answerSize);
  if (result != kSuccess) return result;
  // chainParameter is written before the copy, so it is set even when the caller's span is too
  // small.
  chainParameter = answer[frame::kOffsetAnswerSpecific];
  return CopyAnswer(AnswerData(answer, answerSize), answerOut, answerLength);
}

Result ReaderGetParameters(Channel& channel, int port, std::span<std::uint8_t> data, std::uint32_t& dataLength,
                           std::uint8_t& protocolNumber) {
  exchange::Request request;
  request.type = MessageType::kGetParameters;
  request.expected = MessageType::kParameters;
  exchange::ResponseBuffer answer;
  std::size_t answerSize = 0;
  const Result result = exchange::Run(channel, port, request, answer, answerSize);
  if (result != kSuccess) return result;
  // As with the transfer, bProtocolNum comes back even when the data does not fit `data`.
  protocolNumber = answer[frame::kOffsetAnswerSpecific];
  return CopyAnswer(AnswerData(answer, answerSize), data, dataLength);
}

Result ReaderSetParameters(Channel& channel, int port, std::uint8_t protocolNumber,
                           std::span<const std::uint8_t, kProtocolDataSize> protocolData,
                           std::span<std::uint8_t> answerOut, std::uint32_t& answerLength) {
  // The length is zeroed first, so a failed exchange leaves 0 rather than an earlier caller value.
  answerLength = 0;
  exchange::Request request;
  request.type = MessageType::kSetParameters;
  request.specific = {protocolNumber, 0, 0};
  request.data = protocolData;
  request.expected = MessageType::kParameters;
  exchange::ResponseBuffer answer;
  std::size_t answerSize = 0;
  const Result result = exchange::Run(channel, port, request, answer, answerSize);
  if (result != kSuccess) return result;
  return CopyAnswer(AnswerData(answer, answerSize), answerOut, answerLength);
}

Result ReaderEscape(Channel& channel, int port, std::span<const std::uint8_t> command,
                    std::span<std::uint8_t> answerOut, std::uint32_t& answerLength) {
  answerLength = 0;
  if (command.size() > kMaxCommandData) return kCommandTooLong;
  exchange::Request request;
  request.type = MessageType::kEscape;
  request.data = command;
  request.expected = MessageType::kEscapeAnswer;
  // The monitor command's answer is taken off the line so that it cannot be
  // mistaken for the next answer; what it says does not matter.
  const bool monitor = IsMonitorCommand(command);
  request.validate = !monitor;
  exchange::ResponseBuffer answer;
  std::size_t answerSize = 0;
  const Result result = exchange::Run(channel, port, request, answer, answerSize);
  // A monitor command returns here with answerLength still 0.
  if (result != kSuccess || monitor) return result;
  return CopyAnswer(AnswerData(answer, answerSize), answerOut, answerLength);
}

Result ReaderSetSpeed(Channel& channel, int port, std::uint8_t speedCode) {
  exchange::Request request;
  request.type = MessageType::kSetSpeed;
  request.specific = {speedCode, 0, 0};
  request.expected = MessageType::kSpeedAnswer;
  exchange::ResponseBuffer answer;
  std::size_t answerSize = 0;
  // Only the exchange result is returned; nothing in the speed answer is read.
  return exchange::Run(channel, port, request, answer, answerSize);
}

Result ReaderSetMonitor(Channel& channel, int port, std::uint8_t value) {
  // The array is value-initialized, so bytes 3 to 7 of the command are zero.
  std::array<std::uint8_t, kMonitorCommandSize> command{};
  command[0] = kMonitorRequestType;
  command[kMonitorCommandOffsetRequest] = kMonitorRequest;
  command[kMonitorCommandOffsetValue] = value;
  std::uint32_t ignoredLength = 0;
  // An empty answer span is enough, because the monitor path never copies.
  return ReaderEscape(channel, port, command, {}, ignoredLength);
}

}  // namespace bridge
