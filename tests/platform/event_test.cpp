/*
 * Tests Event in its two reset modes: an automatic event is taken by the wait that sees it
 * signalled, while a manual one stays signalled until Reset(). Single-thread cases check the
 * starting state, Reset and the WaitFor limit. Threaded cases check that each Set of an automatic
 * event lets one waiter through, that one Set of a manual event releases all waiters, and that an
 * automatic event started signalled works as a lock.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Bounds every wait in these tests so that a broken event fails instead of hanging.
constexpr std::uint32_t kWaiterLimitMs = 10000;
// How long a test watches for a second waiter slipping through.
constexpr milliseconds kSettle{50};

// Spins (with short sleeps) until `condition` holds or about two seconds pass.
template <typename Condition>
bool Eventually(Condition condition) {
  // Returns false once the deadline passes; the 1 ms sleeps keep the poll from spinning.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// A signalled automatic event passes the first zero wait and times out the second, because the
// first wait took it; a manual event answers both waits alike.
TEST(EventTest, InitialStateResetAndAutomaticTaking) {
  const struct {
    ResetMode mode;
    bool initiallySignalled;
    WaitResult first;
    WaitResult second;
  } cases[] = {
      {ResetMode::Automatic, true, WaitResult::Signalled, WaitResult::TimedOut},
      {ResetMode::Automatic, false, WaitResult::TimedOut, WaitResult::TimedOut},
      {ResetMode::Manual, true, WaitResult::Signalled, WaitResult::Signalled},
      {ResetMode::Manual, false, WaitResult::TimedOut, WaitResult::TimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << (c.mode == ResetMode::Manual) << " signalled "
                                    << c.initiallySignalled);
    Event event(c.mode, c.initiallySignalled);
    EXPECT_EQ(event.WaitFor(0), c.first);
    EXPECT_EQ(event.WaitFor(0), c.second);
    // Set then Reset leaves either mode unsignalled.
    event.Set();
    event.Reset();
    EXPECT_EQ(event.WaitFor(0), WaitResult::TimedOut);
    event.Set();
    event.Wait();  // returns at once: signalled
    // Wait() took the automatic event, so only a manual one is still signalled.
    EXPECT_EQ(event.WaitFor(0), c.mode == ResetMode::Manual ? WaitResult::Signalled : WaitResult::TimedOut);
  }
}

TEST(EventTest, WaitForKeepsItsLimit) {
  Event event(ResetMode::Automatic, false);
  const auto start = Clock::now();
  EXPECT_EQ(event.WaitFor(60), WaitResult::TimedOut);
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  // The wait must last at least the 60 ms; the upper bound leaves two seconds for scheduling.
  EXPECT_GE(waited, milliseconds(60));
  EXPECT_LT(waited, milliseconds(60 + 2000));
}

TEST(EventThreadsTest, AutomaticEventLetsExactlyOneWaiterThroughPerSet) {
  constexpr int kWaiters = 4;
  Event event(ResetMode::Automatic, false);
  std::atomic<int> through{0};
  std::atomic<int> timedOut{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      if (event.WaitFor(kWaiterLimitMs) == WaitResult::Signalled) {
        ++through;
      } else {
        ++timedOut;
      }
    });
  }
  // After each Set, waits for one more waiter, then watches kSettle longer to catch a second
  // waiter let through by the same Set.
  for (int set = 1; set <= kWaiters; ++set) {
    event.Set();
    EXPECT_TRUE(Eventually([&] { return through.load() >= set; })) << "no waiter came through set " << set;
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(through.load(), set) << "more than one waiter came through set " << set;
  }
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(through.load(), kWaiters);
  EXPECT_EQ(timedOut.load(), 0);
  // The fourth waiter took the fourth Set, so nothing is left signalled.
  EXPECT_EQ(event.WaitFor(0), WaitResult::TimedOut) << "the last waiter did not take the event";
}

TEST(EventThreadsTest, ManualEventReleasesEveryWaiterAndStaysSignalled) {
  constexpr int kWaiters = 4;
  Event event(ResetMode::Manual, false);
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      if (event.WaitFor(kWaiterLimitMs) == WaitResult::Signalled) ++through;
    });
  }
  // Gives the waiters time to block, showing that none pass before Set.
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(through.load(), 0);
  event.Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(through.load(), kWaiters);
  EXPECT_EQ(event.WaitFor(0), WaitResult::Signalled);
}

TEST(EventThreadsTest, WaitWithoutLimitReturnsOnSetAndWorksAsALock) {
  // Starts signalled so the first Wait() enters; each worker's Set hands the lock on.
  Event lock(ResetMode::Automatic, true);
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  std::atomic<int> entries{0};
  constexpr int kRounds = 200;
  auto worker = [&] {
    for (int i = 0; i < kRounds; ++i) {
      lock.Wait();
      // exchange returns true if the other worker is already inside, which counts as an overlap.
      if (inside.exchange(true)) ++overlaps;
      ++entries;
      inside = false;
      lock.Set();
    }
  };
  std::thread first(worker);
  std::thread second(worker);
  first.join();
  second.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(entries.load(), 2 * kRounds);
  // The last Set gave the lock back, so the event ends signalled.
  EXPECT_EQ(lock.WaitFor(0), WaitResult::Signalled);
}

}  // namespace
}  // namespace platform
