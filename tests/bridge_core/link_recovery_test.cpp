// The link recovers: whatever one answer did to the line (late, cut short,
// too long, garbled), the next exchange that meets a sound reader succeeds.
// One case per fault the reader emulator can inject, and a soak of random
// faults.
//
// The soak's length and seed come from the environment, so that a long run
// can be made outside the normal test run:
//   LINK_SOAK_EXCHANGES=3000 LINK_SOAK_SEED=7 bridge_core_tests --gtest_filter='LinkSoak.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "bridge/core/bridge_state.h"
#include "bridge/core/reader_commands.h"
#include "emulator_fixture.h"

namespace bridge {
namespace {

using testing::Bytes;
using testing::EmulatorTest;

// The poll limit of the recovery cases, as the settings' TimeOut=200.
constexpr std::uint32_t kPollLimitMs = 200;
constexpr auto kLimit = std::chrono::milliseconds(kPollLimitMs);

const Bytes kGetChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};
const Bytes kFirmwareVersion = {0x40, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00};
constexpr std::size_t kChallengeAnswerLength = 10;  // eight bytes and 90 00

// The exchanges a caller makes, one per kind of request frame.
enum class Kind { kTransfer, kGetParameters, kEscape, kPowerOn, kSetSpeed };
constexpr Kind kKinds[] = {Kind::kTransfer, Kind::kGetParameters, Kind::kEscape, Kind::kPowerOn, Kind::kSetSpeed};

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kTransfer:
      return "transfer";
    case Kind::kGetParameters:
      return "get-parameters";
    case Kind::kEscape:
      return "escape";
    case Kind::kPowerOn:
      return "power-on";
    case Kind::kSetSpeed:
      return "set-speed";
  }
  return "?";
}

// Runs one exchange of `kind`; a success also checks what the answer says.
Result RunExchange(int port, Kind kind) {
  switch (kind) {
    case Kind::kTransfer: {
      std::array<std::uint8_t, 64> answer{};
      std::uint32_t total = 0;
      const Result result = TransmitChained(port, kGetChallenge, answer, total);
      if (result == kSuccess && total != kChallengeAnswerLength) return kAnswerWrongLength;
      return result;
    }
    case Kind::kGetParameters: {
      std::array<std::uint8_t, kMaxAnswerData> data{};
      std::uint32_t length = 0;
      std::uint8_t protocol = 0xEE;
      return ReaderGetParameters(port, data, length, protocol);
    }
    case Kind::kEscape: {
      std::array<std::uint8_t, 32> answer{};
      std::uint32_t length = 0;
      return ReaderEscape(port, kFirmwareVersion, answer, length);
    }
    case Kind::kPowerOn: {
      std::uint8_t status = 0;
      return PowerOnIntoAtrStore(port, kPowerSelectAutomatic, status);
    }
    case Kind::kSetSpeed:
      return ReaderSetSpeed(port, emulator::kSpeedCode38400);
  }
  return kSuccess;
}

struct Fault {
  const char* name;
  std::function<void(emulator::ReaderEmulator&)> inject;
};

// Every fault the emulator injects into an answer, with the settings that
// matter: late answers that still come within one attempt, within the
// exchange, and only after the exchange gave up; answers cut short (a length
// field that promises more than comes) and too long.
const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = {
      {"drop-one", [](auto& r) { r.DropNextAnswer(1); }},
      {"drop-three", [](auto& r) { r.DropNextAnswer(3); }},
      {"delay-within-limit", [](auto& r) { r.DelayNextAnswer(kLimit / 2); }},
      {"delay-one-attempt", [](auto& r) { r.DelayNextAnswer(kLimit * 3 / 2); }},
      {"delay-two-attempts", [](auto& r) { r.DelayNextAnswer(kLimit * 5 / 2); }},
      {"delay-past-the-exchange", [](auto& r) { r.DelayNextAnswer(kLimit * 16 / 5); }},
      {"corrupt-checksum", [](auto& r) { r.CorruptNextChecksum(); }},
      {"old-sequence", [](auto& r) { r.AnswerWithOldSequence(); }},
      {"wrong-type", [](auto& r) { r.AnswerWithWrongType(); }},
      {"wrong-length", [](auto& r) { r.AnswerWithWrongLength(1); }},
      {"cut-short", [](auto& r) { r.AnswerWithWrongLength(5); }},
      {"length-one-short", [](auto& r) { r.AnswerWithWrongLength(-1); }},
      {"length-far-short", [](auto& r) { r.AnswerWithWrongLength(-8); }},
      {"length-past-the-buffer", [](auto& r) { r.AnswerWithWrongLength(400); }},
      {"notification-mid-exchange", [](auto& r) { r.NotifyDuringNextExchange(); }},
      {"time-extensions", [](auto& r) { r.TimeExtensions(2); }},
  };
  return faults;
}

class LinkRecovery : public EmulatorTest {
 protected:
  void StartReaderForRecovery() {
    StartWithPoweredCard();
    State().pollLimit = kPollLimitMs;
  }
};

// After each fault, met by each kind of exchange, every kind of clean exchange
// that follows succeeds, the first one included.
TEST_F(LinkRecovery, NextCleanExchangeSucceedsAfterEveryFault) {
  StartReaderForRecovery();
  for (const Fault& fault : Faults()) {
    for (const Kind faulted : {Kind::kTransfer, Kind::kGetParameters}) {
      SCOPED_TRACE(std::string(fault.name) + " met by " + NameOf(faulted));
      fault.inject(reader());
      RunExchange(fd(), faulted);  // may fail: the fault is the reader's
      for (const Kind next : kKinds) {
        EXPECT_EQ(RunExchange(fd(), next), kSuccess) << "clean " << NameOf(next) << " after the fault";
      }
    }
  }
}

// A reader that hangs up cannot answer again: the next exchange reports the
// line's failure at once instead of waiting or reading stale bytes.
TEST_F(LinkRecovery, ReaderThatHungUpGivesTheLineFailure) {
  StartReaderForRecovery();
  ASSERT_EQ(RunExchange(fd(), Kind::kTransfer), kSuccess);
  reader().HangUp();
  for (const Kind kind : kKinds) {
    Result result = kSuccess;
    const long long took = testing::ElapsedMs([&] { result = RunExchange(fd(), kind); });
    EXPECT_NE(result, kSuccess) << NameOf(kind);
    // Generous: a line that failed is never waited on for the answer bound.
    EXPECT_LT(took, 10 * kPollLimitMs) << NameOf(kind);
  }
}

// Within one exchange nothing changes: a late answer from the first send is
// still met by the second, and rejected there by its sequence number.
TEST_F(LinkRecovery, WithinOneExchangeAttemptsStillMeetLateBytes) {
  StartReaderForRecovery();
  const std::uint64_t before = reader().FramesReceived();
  reader().DelayNextAnswer(kLimit * 3 / 2);
  // The first send's answer comes during the second send's wait, and the
  // second's during the third's: each is rejected by its sequence number.
  EXPECT_EQ(RunExchange(fd(), Kind::kGetParameters), kAnswerWrongSlotOrSeq);
  EXPECT_TRUE(reader().WaitForFrames(before + 3, std::chrono::seconds(5)));
  EXPECT_EQ(RunExchange(fd(), Kind::kGetParameters), kSuccess);
}

// A card-change notification that arrived between two exchanges, next to the
// remains of a refused answer, is not lost with them.
TEST_F(LinkRecovery, NotificationAmongDiscardedBytesStillCounts) {
  StartReaderForRecovery();
  reader().SetMonitor(true);
  reader().AnswerWithWrongLength(1);
  EXPECT_NE(RunExchange(fd(), Kind::kGetParameters), kSuccess);
  std::size_t remains = 0;
  platform::SerialPort::View(fd()).QueuedInput(remains);
  ASSERT_GT(remains, 0u) << "the refused answer left bytes behind";
  reader().RemoveCard();
  // The envelope is on the line once 13 bytes more than the remains are queued.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::size_t queued = 0;
  while (std::chrono::steady_clock::now() < until) {
    platform::SerialPort::View(fd()).QueuedInput(queued);
    if (queued >= remains + frame::kNotificationSize) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(queued, remains + frame::kNotificationSize);
  EXPECT_NE(RunExchange(fd(), Kind::kGetParameters), kSuccess) << "no card to read parameters of";
  EXPECT_EQ(State().cardState.load(), kCardAbsent);
  EXPECT_EQ(State().atr.AtrLength(), 0);
  EXPECT_FALSE(State().slot.Snapshot().present);
}

struct SoakFigures {
  int exchanges = 0;
  int faulted = 0;
  int faultedFailed = 0;
  int cleanAfterFault = 0;
  int cleanAfterFaultFailed = 0;
  int cleanAfterClean = 0;
  int cleanAfterCleanFailed = 0;
};

int EnvironmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::atoi(text);
}

// Short in the normal run; LINK_SOAK_EXCHANGES makes it as long as wanted.
constexpr int kShortSoakExchanges = 200;
constexpr int kDefaultSeed = 13;
// One exchange in this many carries a fault.
constexpr int kFaultOneIn = 4;

class LinkSoak : public LinkRecovery {};

TEST_F(LinkSoak, EveryCleanExchangeAfterACleanOneSucceeds) {
  StartReaderForRecovery();
  const int exchanges = EnvironmentNumber("LINK_SOAK_EXCHANGES", kShortSoakExchanges);
  const int seed = EnvironmentNumber("LINK_SOAK_SEED", kDefaultSeed);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  std::uniform_int_distribution<int> faultChance(0, kFaultOneIn - 1);
  std::uniform_int_distribution<std::size_t> pickFault(0, Faults().size() - 1);
  std::uniform_int_distribution<std::size_t> pickKind(0, std::size(kKinds) - 1);

  SoakFigures figures;
  bool previousClean = true;
  for (int i = 0; i < exchanges; ++i) {
    const bool clean = faultChance(random) != 0;
    const Fault* fault = clean ? nullptr : &Faults()[pickFault(random)];
    const Kind kind = kKinds[pickKind(random)];
    if (fault != nullptr) fault->inject(reader());
    const Result result = RunExchange(fd(), kind);
    ++figures.exchanges;
    const bool failed = result != kSuccess;
    if (!clean) {
      ++figures.faulted;
      figures.faultedFailed += failed ? 1 : 0;
    } else if (previousClean) {
      ++figures.cleanAfterClean;
      figures.cleanAfterCleanFailed += failed ? 1 : 0;
      EXPECT_EQ(result, kSuccess) << "exchange " << i << " (" << NameOf(kind) << "), clean after a clean one";
    } else {
      ++figures.cleanAfterFault;
      figures.cleanAfterFaultFailed += failed ? 1 : 0;
    }
    previousClean = clean;
  }
  std::cout << "soak (seed " << seed << ", poll limit " << kPollLimitMs << " ms): " << figures.exchanges
            << " exchanges, " << figures.faulted << " with a fault (" << figures.faultedFailed << " failed), "
            << figures.cleanAfterFault << " clean right after a fault (" << figures.cleanAfterFaultFailed
            << " failed), " << figures.cleanAfterClean << " clean after a clean one (" << figures.cleanAfterCleanFailed
            << " failed)\n";
  RecordProperty("clean_after_clean_failed", figures.cleanAfterCleanFailed);
  RecordProperty("clean_after_fault_failed", figures.cleanAfterFaultFailed);
}

}  // namespace
}  // namespace bridge
