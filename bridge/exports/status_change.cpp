#include "bridge/exports/status_change.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "bridge/core/bridge_state.h"
#include "bridge/core/reader_commands.h"
#include "bridge/core/slot_monitor.h"
#include "bridge/exports/bridge_ports.h"
#include "bridge/exports/slot_probe.h"

namespace bridge::exports {
namespace {

using Clock = std::chrono::steady_clock;

// What the waits share: the slot's history and the cancellation count.
struct WaitShared {
  std::mutex mutex;
  std::condition_variable cancelled;
  std::uint64_t cancelGeneration = 0;  // guarded by mutex
  SlotTracker tracker;                 // guarded by mutex
  // The stop flags of the waits in progress, raised by a cancel so that a
  // wait sleeping on the reader's line wakes at once. Guarded by mutex.
  std::set<std::atomic<bool>*> stops;
};

// Never destroyed: a wait may still run while the process exits.
WaitShared& Shared() {
  static auto* shared = new WaitShared;
  return *shared;
}

// A present card with the ATR the bridge holds for it (none before a power-on).
SlotObservation PresentWithBridgeAtr() {
  const AtrSnapshot atr = State().atr.Snapshot();
  return Observe(SlotPresence::Present, atr.Atr());
}

// The slot as the slot monitor keeps the bridge's state.
SlotObservation FromBridgeState() {
  if (State().cardState.load() != kCardPresent) return Observe(SlotPresence::Empty, {});
  return PresentWithBridgeAtr();
}

// Asks the reader over the port this process holds, without touching the
// card: the parameters request fails with the slot's presence bits when no
// card (or a mute one) is there. The bridge's own state is left to the
// power-on results and the slot monitor. While another thread is in the
// middle of a chained transmit, nothing is sent: a request between two of its
// blocks would break the chain the reader is assembling, and a transmit only
// runs with a powered card, which the bridge's state already shows.
SlotObservation PollHeldPort(int port) {
  std::unique_lock chain(State().chainLock, std::try_to_lock);
  if (!chain.owns_lock()) return PresentWithBridgeAtr();
  std::array<std::uint8_t, kMaxAnswerData> parameters{};
  std::uint32_t parametersLength = 0;
  std::uint8_t protocolNumber = 0;
  const Result result = ReaderGetParameters(port, parameters, parametersLength, protocolNumber);
  if (result == kSuccess) return PresentWithBridgeAtr();
  return Observe(PresenceAfterPowerOnFailure(result), {});
}

// Caller holds the port gate, so the port asked over stays open meanwhile.
// Not the monitor port: a disconnect closes that one but leaves its number
// behind, and the system may since have given the number to another file.
SlotObservation LookWithHeldPort() {
  if (SlotMonitorRunning()) return FromBridgeState();
  return PollHeldPort(NewestBridgePort());
}

struct Look {
  SlotObservation slot;
  std::uint16_t counter;
};

// A wait that may last looks over the wait line, which stays open with
// notifications on between its looks; one that looks once probes. Right after
// the wait line brought a removal notification (`removalNotified`) the slot
// is known empty: no power-on is tried (on a real line a failed power-on and
// its retries cost more than the notification itself).
Look LookAtSlot(bool lasting, bool removalNotified) {
  SlotObservation slot;
  {
    std::lock_guard gate(PortGate());
    if (HoldsAnyPort()) {
      slot = LookWithHeldPort();
    } else if (lasting && removalNotified && WaitLineOpen()) {
      slot = Observe(SlotPresence::Empty, {});
    } else if (lasting) {
      slot = ProbeOverWaitLine();
    } else if (!ProbeOverOpenWaitLine(slot)) {
      // While a wait keeps the wait line open (or it lingers), a single look
      // uses it too: a probe of its own would open the line a second time
      // and leave the reader at its starting speed under the wait line.
      slot = ProbeSlot();
    }
  }
  WaitShared& shared = Shared();
  std::lock_guard lock(shared.mutex);
  shared.tracker.Update(slot);
  return {slot, shared.tracker.EventCounter()};
}

bool NamesOurReader(std::span<const SCARD_READERSTATE> states) {
  return std::any_of(states.begin(), states.end(), [](const SCARD_READERSTATE& record) {
    return (record.dwCurrentState & SCARD_STATE_IGNORE) == 0 && ClassifyReader(record.szReader) == ReaderKind::Ours;
  });
}

// Fills every record from `look`; says whether any changed.
bool AnswerRecords(std::span<SCARD_READERSTATE> states, const std::optional<Look>& look) {
  const SlotObservation unseen = Observe(SlotPresence::Unavailable, {});
  bool changed = false;
  for (SCARD_READERSTATE& record : states) {
    if ((record.dwCurrentState & SCARD_STATE_IGNORE) != 0) continue;
    const ReaderKind kind = ClassifyReader(record.szReader);
    const ReaderStateAnswer answer =
        AnswerReaderState(kind, record.dwCurrentState, look ? look->slot : unseen, look ? look->counter : 0);
    record.dwEventState = answer.eventState;
    if (answer.writesAtr) {
      record.cbAtr = answer.atr.size();
      std::copy(answer.atr.begin(), answer.atr.end(), record.rgbAtr);
    }
    changed = changed || answer.changed;
  }
  return changed;
}

// Keeps a wait's stop flag known to cancels for the wait's lifetime.
class WaitEnrolment {
 public:
  explicit WaitEnrolment(std::atomic<bool>& stop) : stop_(stop) {}
  ~WaitEnrolment() {
    WaitShared& shared = Shared();
    std::lock_guard lock(shared.mutex);
    shared.stops.erase(&stop_);
  }
  WaitEnrolment(const WaitEnrolment&) = delete;
  WaitEnrolment& operator=(const WaitEnrolment&) = delete;

 private:
  std::atomic<bool>& stop_;
};

// The waits that may use the wait line. Guarded by the port gate.
int& LastingWaiters() {
  static int waiters = 0;
  return waiters;
}

// The closing of the wait line once the last lasting wait has ended: a
// thread of its own that sleeps out the linger. Never destroyed; the library's
// unload ends the thread (StopWaitLineLinger).
struct Linger {
  std::mutex mutex;
  std::condition_variable changed;
  Clock::time_point until;  // guarded by mutex
  bool running = false;     // guarded by mutex: the thread has not ended yet
  bool stopping = false;    // guarded by mutex
  std::thread thread;       // started and joined under mutex
};

Linger& TheLinger() {
  static auto* linger = new Linger;
  return *linger;
}

// Closes the wait line once the linger has passed with no lasting wait and no
// port of the process's own (a connect has closed it already).
void LingerThread() {
  Linger& linger = TheLinger();
  std::unique_lock lock(linger.mutex);
  for (;;) {
    if (linger.stopping) break;
    if (Clock::now() < linger.until) {
      linger.changed.wait_until(lock, linger.until);
      continue;
    }
    lock.unlock();
    {
      std::lock_guard gate(PortGate());
      std::lock_guard again(linger.mutex);
      // A wait that came and went meanwhile set a later end.
      if (LastingWaiters() == 0 && !HoldsAnyPort() && Clock::now() >= linger.until) CloseWaitLine();
    }
    lock.lock();
    if (Clock::now() >= linger.until) break;
  }
  linger.running = false;
}

// Caller holds the port gate. The wait line stays open for kWaitLineLingerMs
// more, then closes unless a lasting wait uses it again.
void LingerWaitLine() {
  Linger& linger = TheLinger();
  std::lock_guard lock(linger.mutex);
  if (linger.stopping) {
    CloseWaitLine();
    return;
  }
  linger.until = Clock::now() + std::chrono::milliseconds(kWaitLineLingerMs);
  if (linger.running) {
    linger.changed.notify_all();
    return;
  }
  if (linger.thread.joinable()) linger.thread.join();  // ended: running is false
  try {
    linger.thread = std::thread(LingerThread);
    linger.running = true;
  } catch (...) {
    CloseWaitLine();  // no thread to close it later
  }
}

// Counts a lasting wait in or out. When the last one is out the wait line
// lingers a moment and then closes, so the reader's notifications are on only
// while someone waits for them, or has just done so.
void NoteWaiter(bool arriving) {
  std::lock_guard gate(PortGate());
  int& waiters = LastingWaiters();
  waiters += arriving ? 1 : -1;
  if (waiters == 0 && !HoldsAnyPort() && WaitLineOpen()) LingerWaitLine();
}

class WaiterScope {
 public:
  explicit WaiterScope(bool lasting) : lasting_(lasting) {}
  ~WaiterScope() {
    if (lasting_) NoteWaiter(false);
  }
  WaiterScope(const WaiterScope&) = delete;
  WaiterScope& operator=(const WaiterScope&) = delete;

 private:
  bool lasting_;
};

// One slice of watching for a notification envelope: on the port the slot
// monitor follows while it runs (notifications are on there, as the
// connection's MonitorCard setting asked), or on the wait line while the
// bridge holds no port. kLineDown when there is no line to watch: the wait
// then sleeps until its next look.
SlotEvent WatchSlice(int sliceMs, const std::atomic<bool>& stop) {
  std::lock_guard gate(PortGate());
  if (HoldsAnyPort()) {
    if (!SlotMonitorRunning()) return SlotEvent::kLineDown;
    return WaitForSlotChange(State(), State().monitorPort.load(), sliceMs, stop);
  }
  if (!WaitLineOpen()) return SlotEvent::kLineDown;
  return WaitOnWaitLine(sliceMs, stop);
}

// Watches the reader's line until `wake`, a change notified or a cancel;
// false, early, when there is no line to watch. `seen` is the notification
// taken off the line, kNone when the watch ended otherwise. The port gate is
// taken one slice at a time, so a connect or a disconnect waits at most a
// slice for it.
bool WatchLineUntil(Clock::time_point wake, const std::atomic<bool>& stop, SlotEvent& seen) {
  seen = SlotEvent::kNone;
  // The slot monitor may take an envelope before this wait does: a change it
  // applied ends the watch as well.
  const std::uint16_t eventsBefore = State().slot.Snapshot().events;
  for (;;) {
    if (stop.load() || State().slot.Snapshot().events != eventsBefore) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
    if (left <= 0) return true;
    const int slice = static_cast<int>(std::min<long long>(left, kSlotWaitSliceMs));
    const SlotEvent event = WatchSlice(slice, stop);
    if (event == SlotEvent::kLineDown) return false;
    if (event != SlotEvent::kNone) {
      seen = event;
      return true;
    }
  }
}

}  // namespace

LONG WaitForStatusChange(DWORD timeoutMs, std::span<SCARD_READERSTATE> states) {
  WaitShared& shared = Shared();
  std::atomic<bool> stop{false};
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(shared.mutex);
    generation = shared.cancelGeneration;
    shared.stops.insert(&stop);
  }
  const WaitEnrolment enrolment(stop);
  const bool unlimited = timeoutMs == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
  // Only a record naming the reader needs the slot looked at.
  const bool looks = NamesOurReader(states);
  const bool lasting = looks && timeoutMs != 0;
  if (lasting) NoteWaiter(true);
  const WaiterScope waiter(lasting);
  SlotEvent seen = SlotEvent::kNone;
  for (;;) {
    std::optional<Look> look;
    if (looks) look = LookAtSlot(lasting, seen == SlotEvent::kRemoved);
    if (AnswerRecords(states, look)) return SCARD_S_SUCCESS;
    const Clock::time_point now = Clock::now();
    if (!unlimited && now >= deadline) return SCARD_E_TIMEOUT;
    const bool monitored = HoldsAnyPort() && SlotMonitorRunning();
    const auto interval = std::chrono::milliseconds(monitored ? kStatePollIntervalMs : kSlotPollIntervalMs);
    const Clock::time_point wake = unlimited ? now + interval : std::min(deadline, now + interval);
    // A notification, the time of the next look or a cancel ends the watch;
    // without a line to watch, the wait sleeps until its next look.
    const bool watched = lasting && WatchLineUntil(wake, stop, seen);
    std::unique_lock lock(shared.mutex);
    const auto isCancelled = [&] { return shared.cancelGeneration != generation; };
    if (watched ? isCancelled() : shared.cancelled.wait_until(lock, wake, isCancelled)) return SCARD_E_CANCELLED;
  }
}

void StopWaitLineLinger() {
  Linger& linger = TheLinger();
  std::unique_lock lock(linger.mutex);
  linger.stopping = true;
  linger.changed.notify_all();
  if (!linger.thread.joinable()) return;
  std::thread ending = std::move(linger.thread);
  lock.unlock();
  ending.join();
}

void CancelStatusWaits() {
  WaitShared& shared = Shared();
  {
    std::lock_guard lock(shared.mutex);
    ++shared.cancelGeneration;
    for (std::atomic<bool>* stop : shared.stops) stop->store(true);
  }
  shared.cancelled.notify_all();
}

}  // namespace bridge::exports
