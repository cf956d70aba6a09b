/*
 * Keeps the slot record under its mutex and signals waiters through an eventfd counter: each
 * counted event writes 1 to it, and TakeSignal reads it back to zero.
 */
#include "bridge/core/slot_view.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace bridge {

// Non-blocking, so TakeSignal on a signal that was never raised returns at once instead of
// waiting.
SlotView::SlotView() : signal_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SlotView::~SlotView() {
  if (signal_ >= 0) ::close(signal_);
}

void SlotView::TakeSignal() const {
  if (signal_ < 0) return;
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(signal_, &count, sizeof count);
}

void SlotView::RaiseSignal() const {
  if (signal_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(signal_, &one, sizeof one);
}

void SlotView::CountEventLocked() {
  ++value_.events;
  RaiseSignal();
}

SlotSnapshot SlotView::Snapshot() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SlotView::CardInserted() {
  std::lock_guard lock(mutex_);
  // A repeated insertion is not counted again.
  if (value_.present) return;
  value_.present = true;
  value_.active = false;
  CountEventLocked();
}

void SlotView::CardRemoved() {
  std::lock_guard lock(mutex_);
  RemovedLocked();
}

void SlotView::RemovedLocked() {
  if (!value_.present) return;
  value_.present = false;
  value_.active = false;
  CountEventLocked();
  ++value_.removals;
}

void SlotView::PoweredOn() {
  std::lock_guard lock(mutex_);
  // Powering a card that was not yet seen counts as its insertion.
  if (!value_.present) CountEventLocked();
  value_.present = true;
  value_.active = true;
}

void SlotView::PoweredOff() {
  std::lock_guard lock(mutex_);
  value_.active = false;
}

void SlotView::Answered(frame::MessageType type, std::uint8_t iccStatus) {
  std::lock_guard lock(mutex_);
  switch (iccStatus & kIccStatusMask) {
    case kIccAbsent:
      RemovedLocked();
      return;
    case kIccInactive: {
      const bool powerRequest = type == frame::MessageType::kIccPowerOn || type == frame::MessageType::kIccPowerOff;
      if (value_.active && !powerRequest) {
        // Out and in again between two answers: a removal and an insertion.
        RemovedLocked();
      }
      break;
    }
    default:
      break;
  }
  // Any status other than absent means a card is there; after the swap removal above, this counts
  // the insertion, so a swap steps events twice and removals once.
  if (!value_.present) {
    value_.present = true;
    value_.active = false;
    CountEventLocked();
  }
}

}  // namespace bridge
