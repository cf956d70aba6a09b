// The status-change wait of pcsc-lite's clients (SCardGetStatusChange) and
// its cancellation (SCardCancel).
//
// While this process holds the reader's port, the slot is seen through the
// bridge's state when the slot monitor keeps it current, and otherwise by a
// parameters request over the port (which leaves the card as it is); without
// a port of its own, by probing the reader (slot_probe.h). The slot is looked
// at again every kStatePollIntervalMs (monitor) or kSlotPollIntervalMs until
// something changed, the caller's time limit passed, or the wait was
// cancelled. Between two looks a wait that may last watches the reader's line
// for card-change notifications and looks again as soon as one arrives: the
// port the slot monitor follows (the connection turned notifications on), or,
// without a port of the process's own, the wait line that slot_probe.h keeps
// open with notifications on while such waits are pending (and for
// kWaitLineLingerMs after the last one ended). With notifications
// off (MonitorCard 0 on a connection, or a reader that sends none), the looks
// alone find the change.
#pragma once

#include <winscard.h>

#include <cstdint>
#include <span>

#include "bridge/exports/reader_state.h"

namespace bridge::exports {

// Between two looks at the bridge's state while the slot monitor runs.
inline constexpr std::uint32_t kStatePollIntervalMs = 50;
// Between two requests to the reader otherwise (at most 400 ms apart).
inline constexpr std::uint32_t kSlotPollIntervalMs = 250;
// How long the wait line stays open after the last wait that used it ended:
// a program that waits again at once (most wait in a loop) finds the line
// open with notifications on, and a change made between its two waits is
// already queued on it, instead of the next wait opening the line again
// (open, speed handshake, notifications on: several exchanges) first.
inline constexpr std::uint32_t kWaitLineLingerMs = 2000;

// Answers the records and waits for a change: SCARD_S_SUCCESS when any record
// changed (its dwEventState carries SCARD_STATE_CHANGED), SCARD_E_TIMEOUT when
// `timeoutMs` passed without one (INFINITE waits without a limit),
// SCARD_E_CANCELLED when CancelStatusWaits ended it.
LONG WaitForStatusChange(DWORD timeoutMs, std::span<SCARD_READERSTATE> states);

// Ends every wait in progress with SCARD_E_CANCELLED.
void CancelStatusWaits();

// Library unload: ends the thread that closes the wait line after its linger
// (the line itself is closed by then, or closes with the process). Later
// waits close the line as soon as they end.
void StopWaitLineLinger();

}  // namespace bridge::exports
