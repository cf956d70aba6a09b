// A waitable event with automatic or manual reset.
//
// An automatic-reset event lets exactly one waiter through per Set() and is then
// non-signalled again; used as a lock ("wait takes it, set gives it back") by the
// application's card access event and the bridge's request lock. A manual-reset
// event stays signalled until Reset().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

enum class ResetMode { Automatic, Manual };

enum class WaitResult { Signalled, TimedOut };

class Event {
 public:
  Event(ResetMode mode, bool initiallySignalled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Makes the event signalled; wakes one waiter (automatic) or all (manual).
  void Set();
  // Makes the event non-signalled.
  void Reset();
  // Waits without a limit until the event is signalled.
  void Wait();
  // Waits at most `milliseconds`; says whether the event was signalled in time.
  WaitResult WaitFor(std::uint32_t milliseconds);

 private:
  const ResetMode mode_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;  // guarded by mutex_
};

}  // namespace platform
