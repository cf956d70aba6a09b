// The slot monitor against the reader emulator: notifications between
// exchanges, requests from another thread at the same time, stopping.
#include "bridge/core/slot_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "bridge/core/lifecycle.h"
#include "emulator_fixture.h"
#include "scripted_reader.h"

namespace bridge {
namespace {

using testing::Bytes;
using testing::ElapsedMs;
using testing::EmulatorTest;

// Long enough for one monitor cycle (100 ms) on a loaded machine.
constexpr auto kOneCycle = std::chrono::milliseconds(600);

// Waits, within `limit`, until `condition` holds.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit) {
  // Checks the condition every 5 ms and gives false once the deadline passes with it still false,
  // so a missed event fails after `limit` instead of hanging the run.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class SlotMonitor : public EmulatorTest {
 protected:
  void TearDown() override {
    // The monitor is stopped before the base fixture tears down, so no monitor thread is left
    // running past the test.
    StopSlotMonitor();
    EmulatorTest::TearDown();
  }
  void StartMonitoring() {
    // Turns monitoring on in the reader and records it in the shared state before the thread
    // starts. A failed assertion here returns only from this helper, so the calling test goes on.
    ASSERT_EQ(ReaderSetMonitor(fd(), 1), kSuccess);
    State().monitorSetting = 1;
    StartSlotMonitor(fd());
    ASSERT_TRUE(SlotMonitorRunning());
  }
};

TEST_F(SlotMonitor, RemovalAndInsertionBetweenExchangesAreSeenWithinOneCycle) {
  StartWithPoweredCard();
  // A protocol is set so that its reset to kProtocolNone on removal can be seen.
  State().atr.SetProtocol(kProtocolT1);
  StartMonitoring();

  reader().RemoveCard();
  EXPECT_TRUE(Eventually([] { return State().cardState.load() == kCardAbsent; }, kOneCycle));
  const AtrSnapshot cleared = State().atr.Snapshot();
  EXPECT_EQ(cleared.atrLength, 0);
  EXPECT_EQ(cleared.currentProtocol, kProtocolNone);

  reader().InsertCard();
  EXPECT_TRUE(Eventually([] { return State().cardState.load() == kCardPresent; }, kOneCycle));
  EXPECT_EQ(State().atr.AtrLength(), 0) << "a new card has no ATR until powered";
}

TEST_F(SlotMonitor, RequestsFromAnotherThreadRunBetweenMonitorCycles) {
  StartWithPoweredCard();
  StartMonitoring();
  std::atomic<int> failures{0};
  auto requests = std::async(std::launch::async, [&] {
    for (int i = 0; i < 60; ++i) {
      // On every tenth exchange the emulator puts a notification inside the answer stream.
      if (i % 10 == 0) reader().NotifyDuringNextExchange();
      std::array<std::uint8_t, 64> answer{};
      std::uint32_t total = 0;
      const Bytes getChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};
      // The expected 10 bytes are the 8 asked for by Le plus the two status-word bytes. Any other
      // total, or a failed call, counts as a failure.
      if (TransmitChained(fd(), getChallenge, answer, total) != kSuccess || total != 10) ++failures;
    }
  });
  ASSERT_EQ(requests.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(State().cardState.load(), kCardPresent) << "envelopes inside exchanges did not reach the monitor";

  // A removal after the burst is still seen, which shows the monitor kept running through all 60
  // exchanges.
  reader().RemoveCard();
  EXPECT_TRUE(Eventually([] { return State().cardState.load() == kCardAbsent; }, kOneCycle));
}

TEST_F(SlotMonitor, StopWaitsForTheCycleAndAStartReplacesTheRunningMonitor) {
  StartWithPoweredCard();
  StartMonitoring();
  StartSlotMonitor(fd());  // a second connect: the first monitor is stopped, not doubled
  EXPECT_TRUE(SlotMonitorRunning());
  EXPECT_EQ(State().monitorRunFlag.load(), 1u);

  // After the stop, the running check is false and the run flag reads 0 at once.
  StopSlotMonitor();
  EXPECT_FALSE(SlotMonitorRunning());
  EXPECT_EQ(State().monitorRunFlag.load(), 0u);
  reader().RemoveCard();
  // A whole cycle passes with the card removed; the state staying present shows that nothing read
  // the line after the stop.
  std::this_thread::sleep_for(kOneCycle);
  EXPECT_EQ(State().cardState.load(), kCardPresent) << "no monitor reads after the stop";
  std::size_t queued = 0;
  platform::SerialPort::View(fd()).QueuedInput(queued);
  // The 13 bytes are the whole removal envelope, left unread in the port's input queue.
  EXPECT_EQ(queued, 13u) << "the envelope waits on the line";
  StopSlotMonitor();  // stopping again is harmless

  // Unloading the library stops a running monitor the same way.
  StartSlotMonitor(fd());
  // StopBridge stops the monitor just as StopSlotMonitor does.
  StopBridge();
  EXPECT_FALSE(SlotMonitorRunning());
  EXPECT_EQ(State().monitorRunFlag.load(), 0u);
}

TEST_F(SlotMonitor, StopDuringALongExchangeReturnsOnceTheExchangeEnds) {
  StartWithPoweredCard();
  StartMonitoring();
  // The emulator drops answers, so the exchange started below waits until its poll limit runs out.
  State().pollLimit = 200;
  reader().DropNextAnswer(3);
  auto silent = std::async(std::launch::async, [&] {
    std::array<std::uint8_t, 64> data{};
    std::uint32_t length = 0;
    std::uint8_t protocol = 0;
    return ReaderGetParameters(fd(), data, length, protocol);
  });
  // Gives the exchange time to start before the stop is asked for.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The stop must return in under five seconds, and the exchange still ends on its own with
  // kErrorTimeout.
  const long long ms = ElapsedMs([] { StopSlotMonitor(); });
  EXPECT_LT(ms, 5000);
  EXPECT_FALSE(SlotMonitorRunning());
  ASSERT_EQ(silent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(silent.get(), kErrorTimeout);
}

// A scripted reader sends an envelope in two parts: nothing is read until the
// whole 13 bytes are queued.
TEST(SlotMonitorPartial, TwelveBytesWaitForTheThirteenth) {
  testing::SettingsFolder folder;
  // The script never answers, so only the unasked bytes reach the port.
  testing::ScriptedReader reader([](const Bytes&) { return Bytes{}; });
  ASSERT_TRUE(reader.ok());
  platform::SerialPort port;
  ASSERT_TRUE(testing::OpenBridgePort(folder, reader.path(), port));
  // Set directly because no card is powered here, so that the change to absent can be seen.
  State().cardState.exchange(kCardPresent);
  StartSlotMonitor(port.descriptor());

  const Bytes envelope = emulator::BuildNotification(0x02);
  // All but the last byte of the envelope go first; after a whole cycle the state must still read
  // present.
  reader.SendUnasked(Bytes(envelope.begin(), envelope.end() - 1));
  std::this_thread::sleep_for(kOneCycle);
  EXPECT_EQ(State().cardState.load(), kCardPresent);
  reader.SendUnasked(Bytes(envelope.end() - 1, envelope.end()));
  EXPECT_TRUE(Eventually([] { return State().cardState.load() == kCardAbsent; }, kOneCycle));
  StopSlotMonitor();
}

}  // namespace
}  // namespace bridge
