#include "bridge/core/slot_monitor.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <thread>

#include "bridge/core/bridge_state.h"
#include "bridge/core/frame.h"
#include "bridge/core/slot_events.h"
#include "platform/event.h"
#include "platform/serial_port.h"

namespace bridge {
namespace {

constexpr std::uint32_t kCyclePauseMs = 100;
constexpr std::size_t kReceiveBufferSize = 20;

// The running monitor, if any. Never destroyed, like the state record, so a
// monitor still ending while the process exits has its control to return to.
struct MonitorControl {
  std::mutex mutex;    // guards thread; held by Start and Stop only
  std::thread thread;  // guarded by mutex
  // Wakes the monitor from its pause when it is to stop.
  platform::Event stopRequested{platform::ResetMode::Manual, false};
};

MonitorControl& Control() {
  static MonitorControl* const control = new MonitorControl;
  return *control;
}

// One cycle: with the request lock held, take a whole notification envelope
// off the line if one is queued, and bring the card state and the ATR state
// in step with it. Between exchanges only, so the bytes taken cannot be part
// of an answer.
void RunCycle() {
  BridgeState& state = State();
  std::array<std::uint8_t, kReceiveBufferSize> received{};
  RequestLockGuard lock(state);
  const int port = state.monitorPort.load();
  if (port >= 0) {
    platform::SerialPort view = platform::SerialPort::View(port);
    std::size_t queued = 0;
    // With fewer bytes queued the envelope is still arriving: it is taken
    // whole in a later cycle.
    if (view.QueuedInput(queued) == 0 && queued >= frame::kNotificationSize) {
      if (view.ReadExact(std::span(received).first(frame::kNotificationSize)) != 0) received.fill(0);
    }
  }
  ApplyNotification(state, frame::ParseNotification(received));
}

void MonitorLoop(MonitorControl& control) {
  do {
    RunCycle();
    control.stopRequested.WaitFor(kCyclePauseMs);
  } while (State().monitorRunFlag.load() != 0);
}

// Caller holds control.mutex.
void StopLocked(MonitorControl& control) {
  State().monitorRunFlag.store(0);
  control.stopRequested.Set();
  if (control.thread.joinable()) control.thread.join();
}

}  // namespace

void StartSlotMonitor(int port) {
  MonitorControl& control = Control();
  std::lock_guard lock(control.mutex);
  StopLocked(control);
  BridgeState& state = State();
  state.monitorPort.store(port);
  // Raised before the thread exists, so that a stop right after this start
  // cannot be undone by the thread starting late.
  state.monitorRunFlag.store(1);
  control.stopRequested.Reset();
  control.thread = std::thread(MonitorLoop, std::ref(control));
}

void StopSlotMonitor() {
  MonitorControl& control = Control();
  std::lock_guard lock(control.mutex);
  StopLocked(control);
}

bool SlotMonitorRunning() {
  MonitorControl& control = Control();
  std::lock_guard lock(control.mutex);
  return control.thread.joinable();
}

}  // namespace bridge
