#include "bridge/core/family_search.h"

#include <array>
#include <mutex>

#include "bridge/core/family_switch.h"
#include "bridge/core/reader_commands.h"
#include "bridge/core/slot_view.h"
#include "wire/orvex_requests.h"

namespace bridge {
namespace {

namespace wire = orvex::wire;
using Clock = std::chrono::steady_clock;

// A reader failure is ReaderFailure(bStatus, bError): bStatus in bits 16-23
// with a failure in its bits 4-7, bError in bits 0-7, nothing between.
constexpr int kStatusShift = 16;
constexpr Result kByteMask = 0xFF;
constexpr Result kBetweenMask = 0xFF00;
constexpr std::uint8_t kCommandFailureBits = 0xF0;

bool IsReaderFailure(Result result, std::uint8_t& status) {
  if (result <= 0 || (result >> kStatusShift) > kByteMask || (result & kBetweenMask) != 0) return false;
  status = static_cast<std::uint8_t>(result >> kStatusShift);
  return (status & kCommandFailureBits) != 0;
}

// The reader's family switch as an escape request: wValue the card type,
// nothing else.
std::array<std::uint8_t, wire::kHeaderSize> SwitchRequest(std::uint8_t cardType) {
  std::array<std::uint8_t, wire::kHeaderSize> request{};
  request[wire::kOffsetRequestType] = wire::kVendorRequestType;
  request[wire::kOffsetRequest] = static_cast<std::uint8_t>(wire::RequestCode::kSwitchCardMode);
  request[wire::kOffsetValue] = cardType;
  return request;
}

SwitchAnswer SwitchReader(Channel& channel, int port, std::uint8_t cardType) {
  const auto request = SwitchRequest(cardType);
  std::array<std::uint8_t, kMaxAnswerData> answer{};
  std::uint32_t answerLength = 0;
  const Result result = ReaderEscape(channel, port, request, answer, answerLength);
  if (result != kSuccess) return {SwitchVerdict::kNoAnswer, result};
  // An answer without its status byte says nothing of the switch: taken as a
  // refusal, and the reader is not thought to be in that family.
  if (SwitchedCardType(request, std::span(answer).first(answerLength))) return {SwitchVerdict::kSwitched, kSuccess};
  return {SwitchVerdict::kRefused, kSuccess};
}

}  // namespace

PowerOnVerdict PowerOnVerdictOf(Result powerOn) {
  if (powerOn == kSuccess) return PowerOnVerdict::kAnswered;
  std::uint8_t status = 0;
  if (!IsReaderFailure(powerOn, status)) return PowerOnVerdict::kNoAnswer;
  return (status & kIccStatusMask) == kIccAbsent ? PowerOnVerdict::kAbsent : PowerOnVerdict::kMute;
}

FamilySearchOutcome SearchCardFamily(std::uint8_t family, Result firstPowerOn, const FamilySearchSteps& steps) {
  FamilySearchOutcome outcome;
  outcome.family = family;
  outcome.powerOn = firstPowerOn;
  if (PowerOnVerdictOf(firstPowerOn) != PowerOnVerdict::kMute) return outcome;
  bool switched = false;
  for (const std::uint8_t cardType : kFamilySearchOrder) {
    if (cardType == family) continue;  // tried by the first power-on
    if (!steps.inTime()) break;
    const SwitchAnswer answer = steps.switchFamily(cardType);
    if (answer.verdict == SwitchVerdict::kRefused) continue;  // a family this reader does not have
    switched = true;
    if (answer.verdict == SwitchVerdict::kNoAnswer) {
      outcome.powerOn = answer.result;
      break;
    }
    ++outcome.familiesTried;
    const Result powerOn = steps.powerOn();
    const PowerOnVerdict verdict = PowerOnVerdictOf(powerOn);
    if (verdict == PowerOnVerdict::kAnswered) {
      outcome.found = true;
      outcome.family = cardType;
      outcome.powerOn = powerOn;
      return outcome;
    }
    if (verdict == PowerOnVerdict::kMute) continue;
    // The card went, or the reader fell silent: no other family will do better.
    outcome.powerOn = powerOn;
    break;
  }
  if (switched) {
    const std::uint8_t home = family != 0 ? family : kStorageCardTypeProcessor;
    const SwitchAnswer back = steps.switchFamily(home);
    outcome.family = back.verdict == SwitchVerdict::kSwitched ? home : 0;
    if (back.verdict == SwitchVerdict::kNoAnswer && outcome.powerOn == firstPowerOn) outcome.powerOn = back.result;
  }
  return outcome;
}

Result PowerOnFindingFamily(Channel& channel, int port, std::uint8_t& status) {
  std::lock_guard chain(channel.chainLock);
  const Result first = PowerOnIntoAtrStore(channel, port, kPowerSelectAutomatic, status);
  if (PowerOnVerdictOf(first) != PowerOnVerdict::kMute) return first;
  const Clock::time_point deadline = Clock::now() + kFamilySearchBudget;
  FamilySearchSteps steps;
  steps.switchFamily = [&](std::uint8_t cardType) { return SwitchReader(channel, port, cardType); };
  steps.powerOn = [&] { return PowerOnIntoAtrStore(channel, port, kPowerSelectAutomatic, status); };
  steps.inTime = [&] { return Clock::now() < deadline; };
  const FamilySearchOutcome outcome = SearchCardFamily(channel.storage.cardType, first, steps);
  if (outcome.family != channel.storage.cardType) {
    NoteReaderFamily(channel.storage, outcome.family, channel.slot.Snapshot().removals);
  }
  return outcome.powerOn;
}

}  // namespace bridge
