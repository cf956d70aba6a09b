#include "ifd/card_power.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "bridge/core/family_search.h"
#include "bridge/core/reader_commands.h"
#include "ifd/response_codes.h"

namespace ifd {
namespace {

// The protocol data the reader is given when a protocol is selected: Fi/Di
// from the ATR's TA1 when it has one, then TCCKS, guard time, waiting
// integers, clock stop, IFSC and NAD.
constexpr std::size_t kAtrFormatByte = 1;
constexpr std::size_t kAtrTa1 = 2;
constexpr std::uint8_t kFormatTa1Present = 0x10;
constexpr std::uint8_t kDefaultFiDi = 0x11;
constexpr std::array<std::uint8_t, bridge::kProtocolDataSize - 1> kProtocolDataTail = {0x10, 0x00, 0x45,
                                                                                       0x00, 0xFE, 0x00};

// The reader's protocol numbers: 0 is T=0, 1 is T=1.
constexpr std::uint8_t kReaderProtocolT1 = 1;

void ForgetProtocol(bridge::Channel& channel) {
  std::lock_guard chain(channel.chainLock);
  channel.atr.SetProtocol(bridge::kProtocolNone);
}

}  // namespace

RESPONSECODE EnsureProtocolRead(ReaderLine& line, std::uint8_t& protocol) {
  protocol = bridge::kProtocolNone;
  if (line.lineDown.load()) return IFD_NO_SUCH_DEVICE;
  bridge::Channel& channel = line.channel;
  bridge::AtrSnapshot atr = channel.atr.Snapshot();
  if (atr.atrLength == 0) return IFD_ICC_NOT_PRESENT;
  if (atr.currentProtocol != bridge::kProtocolNone) {
    protocol = atr.currentProtocol;
    return IFD_SUCCESS;
  }
  std::lock_guard chain(channel.chainLock);
  // Another thread may have read it, or the card gone, while this one waited.
  atr = channel.atr.Snapshot();
  if (atr.atrLength == 0) return IFD_ICC_NOT_PRESENT;
  if (atr.currentProtocol != bridge::kProtocolNone) {
    protocol = atr.currentProtocol;
    return IFD_SUCCESS;
  }
  std::array<std::uint8_t, bridge::kMaxAnswerData> parameters{};
  std::uint32_t parametersLength = 0;
  std::uint8_t protocolNumber = 0;
  const bridge::Result read = NoteLineFailure(
      line, bridge::ReaderGetParameters(channel, line.descriptor(), parameters, parametersLength, protocolNumber));
  if (read != bridge::kSuccess) {
    if (line.lineDown.load()) return IFD_NO_SUCH_DEVICE;
    return PresenceFromResult(read) == Presence::kEmpty ? IFD_ICC_NOT_PRESENT : IFD_COMMUNICATION_ERROR;
  }
  // A protocol number this driver does not know is no protocol it could report.
  if (protocolNumber > kReaderProtocolT1) return IFD_COMMUNICATION_ERROR;
  const auto known = static_cast<std::uint8_t>(protocolNumber + 1);
  channel.atr.SetProtocol(known);
  protocol = known;
  return IFD_SUCCESS;
}

RESPONSECODE PowerUpCard(ReaderLine& line, std::span<std::uint8_t> atrOut, DWORD& atrLength, MuteCard mute) {
  // The card state follows the power result from here on, not the last
  // notification: the presence query asks the reader again.
  line.notified.store(false);
  atrLength = 0;
  bridge::Channel& channel = line.channel;
  std::uint8_t status = 0;
  const bridge::Result powered = NoteLineFailure(
      line, mute == MuteCard::kSearchFamily
                ? bridge::PowerOnFindingFamily(channel, line.descriptor(), status)
                : bridge::PowerOnIntoAtrStore(channel, line.descriptor(), bridge::kPowerSelectAutomatic, status));
  if (powered != bridge::kSuccess) {
    channel.atr.Clear();
    if (line.lineDown.load()) return IFD_NO_SUCH_DEVICE;
    return PresenceFromResult(powered) == Presence::kEmpty ? IFD_ICC_NOT_PRESENT : IFD_ERROR_POWER_ACTION;
  }
  // The card just answered: whatever protocol was known belongs to the card
  // as it was before. Under the chain lock, so that a protocol read another
  // thread began before this power-on has ended and cannot leave its result
  // behind.
  ForgetProtocol(channel);
  const bridge::AtrSnapshot atr = channel.atr.Snapshot();
  if (atr.atrLength == 0 || atr.atrLength > MAX_ATR_SIZE || atr.atrLength > atrOut.size()) {
    channel.atr.Clear();
    return line.lineDown.load() ? IFD_NO_SUCH_DEVICE : IFD_ERROR_POWER_ACTION;
  }
  std::copy_n(atr.atr.begin(), atr.atrLength, atrOut.begin());
  atrLength = atr.atrLength;
  return IFD_SUCCESS;
}

RESPONSECODE PowerDownCard(ReaderLine& line) {
  line.notified.store(false);
  std::uint8_t status = 0;
  const bridge::Result result = NoteLineFailure(line, bridge::ReaderPowerOff(line.channel, line.descriptor(), status));
  line.channel.atr.Clear();
  return ToResponseCode(result);
}

RESPONSECODE SelectProtocol(ReaderLine& line, DWORD protocol) {
  if (protocol != SCARD_PROTOCOL_T0 && protocol != SCARD_PROTOCOL_T1) return IFD_PROTOCOL_NOT_SUPPORTED;
  if (line.lineDown.load()) return IFD_NO_SUCH_DEVICE;
  std::uint8_t current = bridge::kProtocolNone;
  const RESPONSECODE known = EnsureProtocolRead(line, current);
  if (known != IFD_SUCCESS) return known;
  if (current == protocol) return IFD_SUCCESS;
  const bridge::AtrSnapshot atr = line.channel.atr.Snapshot();
  std::array<std::uint8_t, bridge::kProtocolDataSize> data{};
  const bool hasTa1 = atr.atrLength > kAtrTa1 && (atr.atr[kAtrFormatByte] & kFormatTa1Present) != 0;
  data[0] = hasTa1 ? atr.atr[kAtrTa1] : kDefaultFiDi;
  std::copy(kProtocolDataTail.begin(), kProtocolDataTail.end(), data.begin() + 1);
  std::array<std::uint8_t, bridge::kMaxAnswerData> answer{};
  std::uint32_t answerLength = 0;
  const auto protocolNumber = static_cast<std::uint8_t>(protocol - 1);  // T=0 is 0, T=1 is 1
  const bridge::Result set = NoteLineFailure(
      line, bridge::ReaderSetParameters(line.channel, line.descriptor(), protocolNumber, data, answer, answerLength));
  if (set == bridge::kSuccess) {
    line.channel.atr.SetProtocol(static_cast<std::uint8_t>(protocol));
    return IFD_SUCCESS;
  }
  return line.lineDown.load() ? IFD_NO_SUCH_DEVICE : IFD_PROTOCOL_NOT_SUPPORTED;
}

}  // namespace ifd
