/*
 * Event keeps a signalled flag under a mutex with one condition variable: Set raises it and wakes
 * waiters, while Wait and WaitFor lower it again in automatic mode while still holding the lock,
 * so each Set passes one waiter.
 */
#include "platform/event.h"

#include <chrono>

namespace platform {

Event::Event(ResetMode mode, bool initiallySignalled) : mode_(mode), signalled_(initiallySignalled) {}

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  if (mode_ == ResetMode::Automatic) {
    changed_.notify_one();
  } else {
    changed_.notify_all();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

void Event::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return signalled_; });
  if (mode_ == ResetMode::Automatic) signalled_ = false;
}

WaitResult Event::WaitFor(std::uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  // The predicate form returns false only if the flag is still down at the limit.
  if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; })) {
    return WaitResult::TimedOut;
  }
  if (mode_ == ResetMode::Automatic) signalled_ = false;
  return WaitResult::Signalled;
}

}  // namespace platform
