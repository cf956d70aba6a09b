// The slot monitor: a thread that picks the reader's card-change
// notifications off the line between exchanges and keeps the card state and
// the ATR state in step with the slot.
//
// Every 100 ms it takes the request lock and, when a whole 13-byte
// notification envelope is queued on the monitor port, reads it: card removed
// clears the ATR state and sets the card state to absent, card inserted sets
// the card state to present (the new card has no ATR until powered).
#pragma once

namespace bridge {

// Starts a monitor on `port` (made the monitor port). A monitor left running
// by an earlier connect is stopped first, and waited for, so one monitor runs
// at most. Must not be called with the request lock held.
//
// A connect should call StopSlotMonitor before it closes or replaces the port
// of an earlier connect (whatever its own monitor setting), and a disconnect
// before it closes the port: a monitor must never poll a closed descriptor,
// whose number the system may already have given to another file.
void StartSlotMonitor(int port);

// Clears the monitor run flag and waits until the monitor's current cycle has
// ended and the thread is gone; returns at once when none runs. Must not be
// called with the request lock held (the cycle may be waiting for it).
void StopSlotMonitor();

// True while a monitor thread runs.
bool SlotMonitorRunning();

}  // namespace bridge
