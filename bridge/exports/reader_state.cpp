#include "bridge/exports/reader_state.h"

#include <algorithm>

#include "bridge/core/result_codes.h"

namespace bridge::exports {
namespace {

// The bits that say what is in the slot; a difference in any of them is a
// change for the caller.
constexpr DWORD kSlotBits =
    SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE | SCARD_STATE_EMPTY | SCARD_STATE_PRESENT | SCARD_STATE_MUTE;
constexpr unsigned kCounterShift = 16;
constexpr DWORD kLowBits = 0xFFFF;

// A reader failure code: bStatus in bits 16 to 23 with one of its bits 4 to 7
// set, bError in bits 0 to 7.
constexpr unsigned kStatusShift = 16;
constexpr LONG kByteMask = 0xFF;
constexpr LONG kFailureStatusBits = 0xF0;
constexpr LONG kBetweenStatusAndError = 0xFF00;
// bmICCStatus, the low two bits of bStatus.
constexpr LONG kIccStatusMask = 0x03;
constexpr LONG kIccNotPresent = 0x02;

DWORD SlotFlags(SlotPresence presence) {
  switch (presence) {
    case SlotPresence::Empty:
      return SCARD_STATE_EMPTY;
    case SlotPresence::Present:
      return SCARD_STATE_PRESENT;
    case SlotPresence::Mute:
      return SCARD_STATE_PRESENT | SCARD_STATE_MUTE;
    case SlotPresence::Unavailable:
      return SCARD_STATE_UNAVAILABLE;
  }
  return SCARD_STATE_UNAVAILABLE;
}

ReaderStateAnswer AnswerOurReader(DWORD currentState, const SlotObservation& slot, std::uint16_t eventCounter) {
  ReaderStateAnswer answer;
  const DWORD flags = SlotFlags(slot.presence);
  answer.eventState = flags | (static_cast<DWORD>(eventCounter) << kCounterShift);
  const DWORD callerCounter = (currentState >> kCounterShift) & kLowBits;
  // A caller that knows nothing (SCARD_STATE_UNAWARE) wants the state at once.
  // The counter is compared only when the caller hands one back, so that a
  // caller passing bare flags is not woken for ever by a non-zero counter.
  answer.changed = currentState == SCARD_STATE_UNAWARE || (currentState & kSlotBits) != (flags & kSlotBits) ||
                   (callerCounter != 0 && callerCounter != eventCounter);
  if (answer.changed) answer.eventState |= SCARD_STATE_CHANGED;
  answer.writesAtr = true;
  if (slot.presence == SlotPresence::Present) answer.atr = slot.Atr();
  return answer;
}

}  // namespace

SlotPresence PresenceAfterPowerOnFailure(LONG failure) {
  if (failure == kAnswerTooLong) return SlotPresence::Present;
  const LONG status = failure >> kStatusShift;
  const bool readerFailure = failure > 0 && status <= kByteMask && (status & kFailureStatusBits) != 0 &&
                             (failure & kBetweenStatusAndError) == 0;
  if (!readerFailure) return SlotPresence::Unavailable;
  return (status & kIccStatusMask) == kIccNotPresent ? SlotPresence::Empty : SlotPresence::Mute;
}

SlotObservation Observe(SlotPresence presence, std::span<const std::uint8_t> atr) {
  SlotObservation observation;
  observation.presence = presence;
  if (presence == SlotPresence::Present && atr.size() <= observation.atr.size()) {
    std::copy(atr.begin(), atr.end(), observation.atr.begin());
    observation.atrLength = atr.size();
  }
  return observation;
}

void SlotTracker::Update(const SlotObservation& observation) {
  if (known_ && observation != last_) ++counter_;  // wraps within 16 bits like the word it travels in
  last_ = observation;
  known_ = true;
}

ReaderStateAnswer AnswerReaderState(ReaderKind kind, DWORD currentState, const SlotObservation& slot,
                                    std::uint16_t eventCounter) {
  switch (kind) {
    case ReaderKind::Ours:
      return AnswerOurReader(currentState, slot, eventCounter);
    case ReaderKind::PnpNotification: {
      // The reader list never changes: hand the caller's state back as it is.
      ReaderStateAnswer answer;
      answer.eventState = currentState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
      return answer;
    }
    case ReaderKind::Unknown:
      break;
  }
  ReaderStateAnswer answer;
  answer.eventState = SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE;
  answer.changed = (currentState & SCARD_STATE_UNKNOWN) == 0;
  if (answer.changed) answer.eventState |= SCARD_STATE_CHANGED;
  return answer;
}

}  // namespace bridge::exports
