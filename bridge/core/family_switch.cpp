/*
 * Keeps the channel's StorageSelection in step with family switches sent through the reader
 * escape. ProgramReaderEscape passes any other request straight to ReaderEscape. A switch request
 * instead runs under the chain lock: its answer is read into a local buffer, SwitchedCardType
 * decides from the request's wValue and the answer's status byte whether the switch took,
 * NoteReaderFamily records it, and only then is the answer copied out. ForgetRemovedCard resets
 * the AT24C chip once the slot's removal count has moved on.
 */
#include "bridge/core/family_switch.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "bridge/core/reader_commands.h"
#include "wire/orvex_requests.h"

namespace bridge {
namespace {

namespace wire = orvex::wire;

constexpr std::size_t kAnswerStatusOffset = 0;
constexpr int kBitsPerByte = 8;

// wValue is little-endian: the bytes 0x03, 0x00 give 3.
std::uint16_t ValueOf(std::span<const std::uint8_t> request) {
  return static_cast<std::uint16_t>(request[wire::kOffsetValue] | (request[wire::kOffsetValue + 1] << kBitsPerByte));
}

}  // namespace

bool IsFamilySwitchRequest(std::span<const std::uint8_t> request) {
  return request.size() >= wire::kHeaderSize && request[wire::kOffsetRequestType] == wire::kVendorRequestType &&
         request[wire::kOffsetRequest] == static_cast<std::uint8_t>(wire::RequestCode::kSwitchCardMode);
}

std::optional<std::uint8_t> SwitchedCardType(std::span<const std::uint8_t> request,
                                             std::span<const std::uint8_t> answer) {
  // The size check comes before reading the status byte, so an empty answer gives std::nullopt
  // instead of an out-of-range read.
  if (!IsFamilySwitchRequest(request) || answer.size() <= kAnswerStatusOffset) return std::nullopt;
  if (answer[kAnswerStatusOffset] != static_cast<std::uint8_t>(wire::AnswerStatus::kOk)) return std::nullopt;
  const std::uint16_t cardType = ValueOf(request);
  // The full 16-bit value is range-checked before the narrowing cast, so a set high byte is
  // rejected rather than cut off.
  if (cardType < wire::kCardTypeFirst || cardType > wire::kCardTypeLast) return std::nullopt;
  return static_cast<std::uint8_t>(cardType);
}

void NoteReaderFamily(StorageSelection& selection, std::uint8_t cardType, std::uint32_t removals) {
  // The old family is compared before it is overwritten; switching again into the same family
  // keeps the chip.
  if (selection.cardType != cardType) selection.at24cChip = kAt24cChipDefault;
  selection.cardType = cardType;
  selection.removalsSeen = removals;
}

void ForgetRemovedCard(StorageSelection& selection, std::uint32_t removals) {
  // With the count unchanged the card is the same one, and its chip is kept.
  if (selection.removalsSeen == removals) return;
  selection.at24cChip = kAt24cChipDefault;
  selection.removalsSeen = removals;
}

Result ProgramReaderEscape(Channel& channel, int port, std::span<const std::uint8_t> request,
                           std::span<std::uint8_t> answer, std::uint32_t& answerLength) {
  if (!IsFamilySwitchRequest(request)) return ReaderEscape(channel, port, request, answer, answerLength);
  // Zeroed first, so every failure path leaves the caller a length of 0.
  answerLength = 0;
  std::lock_guard chain(channel.chainLock);
  // The answer is read into a buffer of our own: the reader has switched
  // whether or not the caller's buffer takes the answer.
  std::array<std::uint8_t, kMaxAnswerData> own{};
  std::uint32_t ownLength = 0;
  const Result result = ReaderEscape(channel, port, request, own, ownLength);
  // A failed exchange records nothing and leaves the caller's buffer untouched.
  if (result != kSuccess) return result;
  const std::span<const std::uint8_t> received = std::span(own).first(ownLength);
  // The switch is recorded before the caller's buffer is checked, so it is still recorded when
  // that buffer is too small.
  if (const auto cardType = SwitchedCardType(request, received)) {
    NoteReaderFamily(channel.storage, *cardType, channel.slot.Snapshot().removals);
  }
  answerLength = ownLength;
  // answerLength already holds the full length here, which tells the caller how large a buffer it
  // needed.
  if (ownLength > answer.size()) return kCallerBufferTooSmall;
  std::copy(received.begin(), received.end(), answer.begin());
  return kSuccess;
}

}  // namespace bridge
