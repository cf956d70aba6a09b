#include "ifd/presence_wait.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "bridge/core/slot_events.h"
#include "ifd/reader_table.h"

namespace ifd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStopCheck = std::chrono::milliseconds(bridge::kSlotWaitSliceMs);

// Sleeps up to `ms`, ending early on a stop request.
void PauseUnlessStopped(const ReaderLine& line, int ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!line.stopWaiting.load() && !line.closing.load() && Clock::now() < end)
    std::this_thread::sleep_for(kStopCheck);
}

}  // namespace

RESPONSECODE WaitForPresenceChange(DWORD lun, int timeoutMs) {
  try {
    const std::shared_ptr<ReaderLine> line = FindReader(lun);
    if (!line) return IFD_NO_SUCH_DEVICE;
    std::lock_guard one(line->waitMutex);
    line->notified.store(false);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      if (line->stopWaiting.exchange(false) || line->closing.load()) return IFD_SUCCESS;
      if (line->lineDown.load()) {
        // The service learns that the reader is gone, then that it is back
        // (the wait returns at once once the line is open again, and the
        // presence query that follows asks the reader).
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kLineDownPauseMs);
        while (!ReopenReaderLine(*line)) {
          const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
          if (pause <= 0 || line->stopWaiting.load() || line->closing.load()) {
            line->stopWaiting.store(false);
            return IFD_NO_SUCH_DEVICE;
          }
          PauseUnlessStopped(*line, static_cast<int>(std::min<long long>(pause, kReopenIntervalMs)));
        }
        return IFD_SUCCESS;
      }
      // A change learned by an exchange since the service last asked (before
      // this wait began, or between two of its slices).
      if (line->channel.slot.Snapshot().events != line->reportedEvents.load()) return IFD_SUCCESS;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return IFD_SUCCESS;
      const int slice = static_cast<int>(std::min<long long>(left, kProbeIntervalMs));
      switch (bridge::WaitForSlotChange(line->channel, line->descriptor(), slice, line->stopWaiting)) {
        case bridge::SlotEvent::kInserted:
        case bridge::SlotEvent::kRemoved:
          line->notified.store(true);
          return IFD_SUCCESS;
        case bridge::SlotEvent::kLineDown:
          line->lineDown.store(true);
          continue;
        case bridge::SlotEvent::kSeenElsewhere:
          // A request of another thread learned of a change (its exchange
          // took the reader's notification): the presence query asks.
          return IFD_SUCCESS;
        case bridge::SlotEvent::kNone:
          break;
      }
      if (line->stopWaiting.exchange(false) || line->closing.load()) return IFD_SUCCESS;
      if (ProbePresence(*line) != line->reported.load()) return IFD_SUCCESS;
    }
  } catch (...) {
    return IFD_COMMUNICATION_ERROR;
  }
}

RESPONSECODE StopPresenceWait(DWORD lun) {
  if (const std::shared_ptr<ReaderLine> line = FindReader(lun)) line->stopWaiting.store(true);
  return IFD_SUCCESS;
}

}  // namespace ifd
