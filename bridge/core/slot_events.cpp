#include "bridge/core/slot_events.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "bridge/core/frame.h"
#include "platform/serial_port.h"

namespace bridge {
namespace {

using Clock = std::chrono::steady_clock;

// Pause when part of an envelope is queued: poll() reports the line readable
// at once, and the rest is a few byte times away.
constexpr auto kPartialEnvelopePause = std::chrono::milliseconds(platform::kPartialArrivalPauseMs);

enum class Look { kNothing, kPartial, kEvent, kLineDown };

// With the request lock held: takes a whole envelope off the line when one is
// queued, and arms the terminal to report the line readable only once a whole
// envelope is there (an exchange sets its own count when it runs).
Look LookAtLine(Channel& channel, int port, SlotEvent& event) {
  RequestLockGuard lock(channel);
  platform::SerialPort view = platform::SerialPort::View(port);
  const int armed = view.WaitForQueued(frame::kNotificationSize, 0);
  if (armed == ETIMEDOUT) {
    std::size_t queued = 0;
    if (view.QueuedInput(queued) != 0) return Look::kLineDown;
    return queued == 0 ? Look::kNothing : Look::kPartial;
  }
  if (armed != 0) return Look::kLineDown;
  std::array<std::uint8_t, frame::kNotificationSize> envelope{};
  if (view.ReadExact(envelope) != 0) return Look::kLineDown;
  const frame::SlotChange change = frame::ParseNotification(envelope);
  ApplyNotification(channel, change);
  switch (change) {
    case frame::SlotChange::kCardRemoved:
      event = SlotEvent::kRemoved;
      return Look::kEvent;
    case frame::SlotChange::kCardInserted:
      event = SlotEvent::kInserted;
      return Look::kEvent;
    case frame::SlotChange::kNone:
      // Between exchanges nothing but envelopes is expected: what else is
      // queued answers no request and is dropped.
      return Look::kNothing;
  }
  return Look::kNothing;
}

}  // namespace

void ApplyNotification(Channel& channel, frame::SlotChange change) {
  switch (change) {
    case frame::SlotChange::kCardRemoved:
      channel.atr.Clear();
      channel.cardState.exchange(kCardAbsent);
      channel.slot.CardRemoved();
      break;
    case frame::SlotChange::kCardInserted:
      // The new card has no ATR until it is powered.
      channel.cardState.exchange(kCardPresent);
      channel.slot.CardInserted();
      break;
    case frame::SlotChange::kNone:
      break;
  }
}

SlotEvent WaitForSlotChange(Channel& channel, int port, int waitMs, const std::atomic<bool>& stop) {
  if (port < 0) return SlotEvent::kLineDown;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  // A change taken elsewhere (an envelope an exchange passed over, an answer
  // showing the slot emptied) while this wait runs ends it as well: its
  // signal wakes the poll below.
  channel.slot.TakeSignal();
  const std::uint16_t eventsBefore = channel.slot.Snapshot().events;
  for (;;) {
    if (stop.load()) return SlotEvent::kNone;
    SlotEvent event = SlotEvent::kNone;
    const Look look = LookAtLine(channel, port, event);
    if (look == Look::kEvent) return event;
    if (look == Look::kLineDown) return SlotEvent::kLineDown;
    if (channel.slot.Snapshot().events != eventsBefore) return SlotEvent::kSeenElsewhere;

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return SlotEvent::kNone;
    if (look == Look::kPartial) {
      std::this_thread::sleep_for(kPartialEnvelopePause);
      continue;
    }
    pollfd entries[] = {{port, POLLIN, 0}, {channel.slot.SignalDescriptor(), POLLIN, 0}};
    const pollfd& entry = entries[0];
    const int ready = ::poll(entries, 2, static_cast<int>(std::min<long long>(left, kSlotWaitSliceMs)));
    if (ready < 0 && errno != EINTR) return SlotEvent::kLineDown;
    if ((entries[1].revents & POLLIN) != 0) channel.slot.TakeSignal();
    if (ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // An envelope that landed just before the hang-up is still taken.
      SlotEvent last = SlotEvent::kNone;
      if (LookAtLine(channel, port, last) == Look::kEvent) return last;
      return SlotEvent::kLineDown;
    }
  }
}

}  // namespace bridge
