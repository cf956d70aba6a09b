// One reader the driver serves: its serial line, the bridge channel on it
// (request lock, sequence counter, card and ATR state) and what the presence
// wait keeps about it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "bridge/core/channel.h"
#include "bridge/core/result_codes.h"
#include "platform/serial_port.h"

namespace ifd {

// How long answer bytes may take: a reader answers a request at once, a card
// asks for more time with time extensions, which the exchange honours.
inline constexpr std::uint32_t kAnswerWaitMs = 3000;
// Least time between two attempts to open a line that hung up again: the
// device comes back when the reader is plugged in again (or its terminal is
// made anew), and until then every attempt fails at once.
inline constexpr int kReopenIntervalMs = 500;

enum class Presence : std::uint8_t {
  kEmpty,        // no card in the slot
  kPresent,      // a card is in the slot (powered or not, answering or not)
  kUnreachable,  // the reader did not answer, or the line is gone
};

struct ReaderLine {
  std::string device;
  platform::SerialPort port;
  bridge::Channel channel;
  // Set once the line hung up (the reader was unplugged or its terminal
  // closed): every request then reports the reader gone, until the presence
  // wait or query opens the device again (ReopenReaderLine).
  std::atomic<bool> lineDown{false};
  // Set when the service says the reader was removed: the line is not opened
  // again.
  std::atomic<bool> removed{false};
  // Raised by the service's stop request: the running presence wait (or the
  // next one, when none runs) ends at once and takes the request back.
  std::atomic<bool> stopWaiting{false};
  // Raised when the channel closes: every presence wait ends at once.
  std::atomic<bool> closing{false};
  // The slot as last reported to the service (IFDHICCPresence); the presence
  // wait returns as soon as the slot differs from it.
  std::atomic<Presence> reported{Presence::kEmpty};
  // The slot view's event count when the service was last told the presence:
  // a change an exchange learned since (a notification it passed over) ends
  // the next presence wait at once, even one started after it.
  std::atomic<std::uint16_t> reportedEvents{0};
  // Raised by a presence wait that returned on the reader's notification:
  // presence queries take the slot from it (the card state the notification
  // set) instead of asking the reader again. Taken back by the next wait and
  // by a power request (whose result the card state then follows).
  std::atomic<bool> notified{false};
  // One presence wait at a time.
  std::mutex waitMutex;
  // Serialises opening the line again with closing it.
  std::mutex lineMutex;
  // The earliest time of the next attempt to open the line again. Guarded by
  // lineMutex.
  std::chrono::steady_clock::time_point nextReopen{};

  int descriptor() const { return port.descriptor(); }
};

// Opens `device`, sets the line up as the drop-in's connect does (the reader
// is expected at 38400 bit/s and is asked to stay there) and turns the
// reader's card-change notifications on. Returns 0, or the first failure
// (SCARD_F_INTERNAL_ERROR when the device cannot be opened or set up).
bridge::Result OpenReaderLine(const std::string& device, ReaderLine& line);

// Turns notifications off and leaves the reader at its starting speed for the
// next program; the port closes with the line.
void CloseReaderLine(ReaderLine& line);

// For a line that hung up: opens the device again and sets the reader up as
// OpenReaderLine does; once that succeeded the new line takes the old one's
// place under the same descriptor number (so a thread holding the number
// never meets another file), the card and ATR state start afresh (a card must
// be powered again) and requests go on. Attempts are at least
// kReopenIntervalMs apart; one made sooner, on a line being closed or on a
// removed reader, fails at once. True when the line is up (it already was, or
// is again).
bool ReopenReaderLine(ReaderLine& line);

// Asks the reader whether a card is in the slot, without touching the card
// (the parameters request fails with the slot's presence bits when no card,
// or a card not powered, is there). While another thread is inside a chained
// transmit nothing is sent, and the slot reads as present: a transmit runs
// only with a powered card.
Presence ProbePresence(ReaderLine& line);

// The slot as the last notification left the channel's card state.
Presence NotifiedPresence(const ReaderLine& line);

// The presence a request's result shows: success is a card; a reader failure
// carries the slot's presence bits; any other failure leaves the reader
// unreachable.
Presence PresenceFromResult(bridge::Result result);

// Records a failure that shows the line is gone (a hang-up, a bad
// descriptor); returns `result` unchanged.
bridge::Result NoteLineFailure(ReaderLine& line, bridge::Result result);

}  // namespace ifd
