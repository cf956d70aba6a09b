// Reader state words for the status-change wait, as pcsc-lite's clients read
// them: SCARD_STATE_* flags in the low 16 bits of dwEventState, the reader's
// event counter (one step per card insertion, removal or swap) in the upper 16
// bits, SCARD_STATE_CHANGED when the state differs from the caller's
// dwCurrentState.
#pragma once

#include <winscard.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/exports/reader_name.h"

namespace bridge::exports {

// What is known of the slot at one moment.
enum class SlotPresence {
  Empty,        // no card in the slot
  Present,      // a card that answered its power-on
  Mute,         // a card is in the slot but did not answer its power-on
  Unavailable,  // the reader could not be reached
};

inline constexpr std::size_t kMaxReportedAtr = MAX_ATR_SIZE;

struct SlotObservation {
  SlotPresence presence = SlotPresence::Unavailable;
  // The ATR of a present card; an ATR longer than a reader state record holds
  // is not reported.
  std::array<std::uint8_t, kMaxReportedAtr> atr{};
  std::size_t atrLength = 0;

  std::span<const std::uint8_t> Atr() const { return std::span(atr).first(atrLength); }
  bool operator==(const SlotObservation&) const = default;
};

// How a failed power-on reads: a reader failure (bStatus << 16 | bError)
// whose slot bits say "no card" is an empty slot, one with a card is a card
// that did not answer, an answer too long for the bridge is a present card
// whose ATR is not reported, any other failure leaves the reader unreachable.
SlotPresence PresenceAfterPowerOnFailure(LONG failure);

// An observation of `presence` with `atr`; an ATR that does not fit a reader
// state record is left out.
SlotObservation Observe(SlotPresence presence, std::span<const std::uint8_t> atr);

// Follows the slot across observations and counts its events.
class SlotTracker {
 public:
  // Takes a new observation; the counter steps when it differs from the last.
  void Update(const SlotObservation& observation);
  const SlotObservation& Last() const { return last_; }
  std::uint16_t EventCounter() const { return counter_; }

 private:
  SlotObservation last_{};
  bool known_ = false;
  std::uint16_t counter_ = 0;
};

// The new state of one reader state record.
struct ReaderStateAnswer {
  DWORD eventState = 0;
  bool changed = false;
  bool writesAtr = false;  // cbAtr and rgbAtr are to be written
  std::span<const std::uint8_t> atr;
};

// The answer for a record that names `kind` with `currentState`, the slot as
// last seen and its event counter.
ReaderStateAnswer AnswerReaderState(ReaderKind kind, DWORD currentState, const SlotObservation& slot,
                                    std::uint16_t eventCounter);

}  // namespace bridge::exports
