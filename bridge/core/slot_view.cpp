#include "bridge/core/slot_view.h"

namespace bridge {

SlotSnapshot SlotView::Snapshot() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SlotView::CardInserted() {
  std::lock_guard lock(mutex_);
  if (value_.present) return;
  value_.present = true;
  value_.active = false;
  ++value_.events;
}

void SlotView::CardRemoved() {
  std::lock_guard lock(mutex_);
  RemovedLocked();
}

void SlotView::RemovedLocked() {
  if (!value_.present) return;
  value_.present = false;
  value_.active = false;
  ++value_.events;
  ++value_.removals;
}

void SlotView::PoweredOn() {
  std::lock_guard lock(mutex_);
  if (!value_.present) ++value_.events;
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
  if (!value_.present) {
    value_.present = true;
    value_.active = false;
    ++value_.events;
  }
}

}  // namespace bridge
