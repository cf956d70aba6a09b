// The serial ports the bridge opened for its callers' connects.
//
// A card handle is the descriptor of such a port. Callers hand handles back
// as plain numbers, so the bridge only ever writes to, or closes, a
// descriptor it opened itself and has not closed since: a stale or foreign
// number can never reach someone else's file.
#pragma once

#include <winscard.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/serial_port.h"

namespace bridge::exports {

// Takes ownership of an open port; its descriptor becomes a card handle.
void AdoptPort(platform::SerialPort port);

// True when `handle` is the descriptor of a port the bridge holds.
bool IsBridgePort(SCARDHANDLE handle);

// What a connection made over a port has seen of the slot. A connection that
// holds the card (shared or exclusive) notes the slot's removal count when it
// is made; a removal the bridge learns after that (the card pulled or
// swapped) is reported to it until it reconnects. A direct connection talks to
// the reader, not to a card: no removal is reported to it.
struct ConnectionRecord {
  bool holdsCard = false;
  std::uint32_t removalsSeen = 0;
};

// Records the connection now made over `handle` (a port the bridge holds):
// its kind and the removals the slot has seen so far.
void NoteConnection(SCARDHANDLE handle, bool holdsCard);

// The record of the connection over `handle`; nullopt for a number that is no
// port of the bridge's.
std::optional<ConnectionRecord> ConnectionOf(SCARDHANDLE handle);

// True while the bridge holds any port.
bool HoldsAnyPort();

// The descriptor of the port the bridge took most recently of those it still
// holds; -1 when it holds none.
int NewestBridgePort();

// Closes the port with descriptor `handle` if the bridge holds it; stops a
// slot monitor that polls it first. Returns whether it was held.
bool CloseBridgePort(SCARDHANDLE handle);

// Serialises whole port openings and closings (connect, disconnect and the
// slot probe of the status-change wait) with each other, so that a probe
// never opens the reader's port while a connect sets it up.
std::mutex& PortGate();

}  // namespace bridge::exports
