// What the bridge learns of the slot, and from where: the reader's
// card-change notifications (taken off the line by the slot monitor, or found
// among the bytes an exchange discards before it sends) and the card status
// bits (bmICCStatus, the low two bits of bStatus) that every answer of the
// reader carries.
//
// Two records follow the slot. The card state and the ATR state of a
// channel change only with power-on results and notifications, and are what
// the A and W names report. The slot view below follows the answers as
// well and counts events, for the Linux names: the state word of SCardStatus
// with its event counter, and a card removed (or swapped) under an open
// connection.
#pragma once

#include <cstdint>
#include <mutex>

#include "bridge/core/frame.h"

namespace bridge {

// bmICCStatus, the low two bits of an answer's bStatus.
inline constexpr std::uint8_t kIccStatusMask = 0x03;
inline constexpr std::uint8_t kIccActive = 0x00;    // a card, powered
inline constexpr std::uint8_t kIccInactive = 0x01;  // a card, not powered
inline constexpr std::uint8_t kIccAbsent = 0x02;    // no card

// A consistent copy of the slot view.
struct SlotSnapshot {
  bool present = false;  // a card is in the slot
  bool active = false;   // the bridge powered it and it has stayed powered
  // Steps at every insertion and removal learned (a swap is both); wraps.
  std::uint16_t events = 0;
  // Steps at every removal learned (a swap included); a connection notes it
  // when it is made and sees a removal when it has stepped since.
  std::uint32_t removals = 0;
};

// The slot as the bridge last learned it. Guarded by its own mutex, never
// held across an exchange.
class SlotView {
 public:
  SlotView();
  ~SlotView();
  SlotView(const SlotView&) = delete;
  SlotView& operator=(const SlotView&) = delete;

  SlotSnapshot Snapshot() const;
  // A descriptor that poll() reports readable once an event was counted
  // (-1 when the system gave none: then waiters see events at their next
  // look). A waiter takes the signal back with TakeSignal() before it looks
  // at the count, so that only events after its look wake it.
  int SignalDescriptor() const { return signal_; }
  void TakeSignal() const;
  // Raises the signal without an event: a waiter wakes and looks at the line
  // again (an exchange ends so, since it leaves the terminal armed for its
  // own answer, not for the waiter's envelope).
  void RaiseSignal() const;
  void CardInserted();
  void CardRemoved();
  // A power-on that succeeded: a card is there and powered.
  void PoweredOn();
  // A power-off that succeeded, or a failed power-on: the card (if any) is
  // no longer powered.
  void PoweredOff();
  // The card status of a genuine answer to a request of `type`. A card that
  // the bridge powered and that the reader now reports unpowered, outside a
  // power request, was swapped (or pulled and put back) between two answers.
  void Answered(frame::MessageType type, std::uint8_t iccStatus);

 private:
  // Caller holds mutex_.
  void RemovedLocked();
  // Caller holds mutex_: counts an event and raises the signal.
  void CountEventLocked();
  const int signal_;
  mutable std::mutex mutex_;
  SlotSnapshot value_;  // guarded by mutex_
};

}  // namespace bridge
