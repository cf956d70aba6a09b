// Waiting for the reader's card-change notifications on a channel's line,
// between exchanges, so that an insertion or a removal is seen as soon as its
// envelope arrives rather than at the next probe.
//
// The reader sends a 13-byte notification envelope when a card is inserted or
// removed, once notifications are on (ReaderSetMonitor). The wait sleeps in
// poll() without holding the request lock, so requests from other threads go
// on meanwhile; it takes the lock only to look at what is queued and to take
// a whole envelope off the line. An envelope that arrives during an exchange
// never reaches the wait: the exchange applies it (link.h), which counts an
// event in the channel's slot view, and that ends the wait too. Callers that
// must not miss a change with a reader that sends no notifications probe the
// slot as well (a timed-out wait is the moment to do so).
#pragma once

#include <atomic>

#include "bridge/core/channel.h"
#include "bridge/core/frame.h"

namespace bridge {

enum class SlotEvent {
  kNone,      // the time ran out (or the wait was stopped) with no change seen
  kInserted,  // card-inserted envelope taken; the card state is present
  kRemoved,   // card-removed envelope taken; ATR state cleared, card state absent
  kLineDown,  // the line hung up or the descriptor is bad
  // The channel's slot view counted a change that another thread learned (an
  // envelope its exchange passed over, an answer showing the slot changed):
  // the caller looks at the slot again.
  kSeenElsewhere,
};

// Longest single sleep of a wait: bounds how late a stop request is seen.
// (An exchange on another thread leaves the terminal counting for its own
// answer; it raises the slot view's signal as it ends, so the wait arms the
// terminal for its envelope again at once.)
inline constexpr int kSlotWaitSliceMs = 20;

// Waits at most `waitMs` for a notification envelope on `port` and applies it
// to the channel as the slot monitor does (removed: ATR state cleared, card
// state absent; inserted: card state present). Also ends, with
// kSeenElsewhere, when the slot view counts an event meanwhile (an exchange on
// another thread applied an envelope, or its answer showed the change). Bytes
// queued between exchanges that are not an envelope are dropped. Returns at
// once, kNone, once `stop` is true. Must not be called with the channel's
// request lock held.
SlotEvent WaitForSlotChange(Channel& channel, int port, int waitMs, const std::atomic<bool>& stop);

// A card-change notification applied to a channel: removed clears the ATR
// state and sets the card state to absent, inserted sets the card state to
// present (the new card has no ATR until powered); the slot view follows.
void ApplyNotification(Channel& channel, frame::SlotChange change);

}  // namespace bridge
