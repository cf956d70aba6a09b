// Learning the slot's state without holding the reader's port, as the PC/SC
// service does for its readers: open the port as a connect would (same
// settings, same speed handshake), power the card to read its ATR, return the
// reader to its starting speed and close the port again.
#pragma once

#include "bridge/exports/reader_state.h"

namespace bridge::exports {

// Longest wait for each answer during a probe, in milliseconds: a reader that
// answers at all answers at once, and the caller's own time limit must not be
// swallowed by a silent line. The settings' TimeOut applies when it is shorter.
inline constexpr std::uint32_t kProbeAnswerWaitMs = 1000;

// Probes the slot. The caller holds the port gate and the bridge holds no port.
SlotObservation ProbeSlot();

}  // namespace bridge::exports
