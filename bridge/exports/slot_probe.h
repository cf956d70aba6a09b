// Learning the slot's state without holding the reader's port, as the PC/SC
// service does for its readers: open the port as a connect would (same
// settings, same speed handshake), power the card to read its ATR, return the
// reader to its starting speed and close the port again.
//
// A status wait that may last keeps such a port open instead (the wait line),
// with the reader's card-change notifications on, so that an insertion or a
// removal is seen as soon as its envelope arrives; it probes over that port
// as well, for a reader that sends no notifications. The wait line is closed
// a moment after the last such wait ends (status_change.h) and before a
// connect opens the port for itself, so that no exchange of a connection meets notifications the
// connection did not ask for, and the reader's line is never opened twice.
#pragma once

#include <atomic>

#include "bridge/core/slot_events.h"
#include "bridge/exports/reader_state.h"

namespace bridge::exports {

// Longest wait for each answer during a probe, in milliseconds: a reader that
// answers at all answers at once, and the caller's own time limit must not be
// swallowed by a silent line. The settings' TimeOut applies when it is shorter.
inline constexpr std::uint32_t kProbeAnswerWaitMs = 1000;

// Probes the slot. The caller holds the port gate and the bridge holds no port.
SlotObservation ProbeSlot();

// The functions below are called with the port gate held, while the bridge
// holds no port.

// Probes the slot over the wait line, opening it first (notifications on)
// when it is not open, and anew when it was opened for other settings
// (device, speeds) or, kept open from earlier waits, no longer answers. When
// the line cannot be opened or set up, the slot is reported unavailable and
// no line stays open.
SlotObservation ProbeOverWaitLine();

// For a single look: probes over the wait line when one is open for the
// settings in force (device and speeds) and answers; false otherwise, with a
// line open for other settings, or one that stopped answering, closed (the
// caller then probes with ProbeSlot). Never opens a line.
bool ProbeOverOpenWaitLine(SlotObservation& observation);

// True while the wait line is open.
bool WaitLineOpen();

// Waits at most `waitMs` for a notification envelope on the open wait line
// (slot_events.h); kLineDown when no wait line is open.
SlotEvent WaitOnWaitLine(int waitMs, const std::atomic<bool>& stop);

// Turns the reader's notifications off, returns it to its starting speed and
// closes the wait line; nothing when none is open.
void CloseWaitLine();

}  // namespace bridge::exports
