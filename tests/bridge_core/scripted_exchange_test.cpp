// The exchange procedure against a scripted reader: the answers the reader
// emulator never gives.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <thread>

#include "bridge/core/bridge_state.h"
#include "bridge/core/chaining.h"
#include "bridge/core/link.h"
#include "bridge/core/reader_commands.h"
#include "emulator_fixture.h"
#include "port_fixture.h"
#include "scripted_reader.h"

namespace bridge {
namespace {

using testing::Bytes;
using testing::ElapsedMs;
using testing::ScriptedReader;
using testing::SettingsFolder;

// Answer types the scripts build frames with. As used here, kDataBlock answers power-on and
// transfer, kSlotStatus answers power-off, and kEscapeAnswer answers escape.
constexpr std::uint8_t kDataBlock = 0x80;
constexpr std::uint8_t kSlotStatus = 0x81;
constexpr std::uint8_t kEscapeAnswer = 0x83;

// Each Start builds a new ScriptedReader, whose script maps every request to the bytes it answers
// with, and opens the bridge port on it through OpenBridgePort, which also sets a 300 ms poll
// limit. Tests with several cases close the port and reset the reader before starting again.
class ScriptedExchange : public ::testing::Test {
 protected:
  void Start(ScriptedReader::Script script) {
    reader_ = std::make_unique<ScriptedReader>(std::move(script));
    ASSERT_TRUE(reader_->ok());
    ASSERT_TRUE(testing::OpenBridgePort(folder_, reader_->path(), port_));
  }
  int fd() const { return port_.descriptor(); }
  // Counts every request the current scripted reader has received; because each Start makes a new
  // reader, earlier cases are not counted.
  std::size_t Sends() const { return reader_->Requests().size(); }

  // Declared first, so destroyed last: the port and reader go before the folder restores the
  // directory and deletes its settings file.
  SettingsFolder folder_;
  std::unique_ptr<ScriptedReader> reader_;
  platform::SerialPort port_;
};

// An answer that keeps failing one check is sent for three times and the
// last check's code is the result.
TEST_F(ScriptedExchange, PersistentFaultsEndWithTheirValidationCode) {
  struct Case {
    const char* name;
    std::function<Bytes(const Bytes&)> answer;
    Result result;
  };
  const Case cases[] = {
      {"wrong type",
       [](const Bytes& r) { return ScriptedReader::Answer(kSlotStatus, ScriptedReader::Seq(r), 0, 0, 0); },
       kAnswerWrongType},
      {"checksum",
       [](const Bytes& r) {
         Bytes a = ScriptedReader::Answer(kDataBlock, ScriptedReader::Seq(r), 0, 0, 0, {0x3B, 0x00});
         // XOR with 0x5A changes the last byte, the checksum, so the frame no longer matches it.
         a.back() ^= 0x5A;
         return a;
       },
       kAnswerBadChecksum},
      {"slot 1",
       [](const Bytes& r) {
         Bytes a = ScriptedReader::Answer(kDataBlock, ScriptedReader::Seq(r), 0, 0, 0, {0x3B, 0x00});
         // Byte 5 moves the answer to slot 1. RefreshChecksum recomputes the last byte so that
         // only the slot check fails.
         a[5] = 1;
         emulator::RefreshChecksum(a);
         return a;
       },
       kAnswerWrongSlotOrSeq},
      {"older bSeq",
       [](const Bytes& r) {
         // One below the request's seq; the cast wraps 0x00 to 0xFF.
         return ScriptedReader::Answer(kDataBlock, static_cast<std::uint8_t>(ScriptedReader::Seq(r) - 1), 0, 0, 0,
                                       {0x3B, 0x00});
       },
       kAnswerWrongSlotOrSeq},
      {"reader failure 0x41/0xFE",
       [](const Bytes& r) { return ScriptedReader::Answer(kDataBlock, ScriptedReader::Seq(r), 0x41, 0xFE, 0); },
       0x004100FE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.answer);
    std::array<std::uint8_t, 64> atr{};
    // 0x55 and 0x66 are sentinels; a failed power-on must leave the outputs as they were.
    std::uint8_t atrLength = 0x55;
    std::uint8_t status = 0x66;
    // Marked present so the check below shows that a failure resets it.
    State().cardState.exchange(kCardPresent);
    EXPECT_EQ(ReaderPowerOn(fd(), 0, atr, atrLength, status), c.result);
    EXPECT_EQ(State().cardState.load(), kCardAbsent);
    EXPECT_EQ(atrLength, 0x55) << "outputs untouched on failure";
    const std::vector<Bytes> requests = reader_->Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Byte 6 is the sequence number: a refused power-on goes out again as a new frame.
    EXPECT_NE(requests[0][6], requests[1][6]) << "a power-on is sent again with a new bSeq";
    EXPECT_NE(requests[1][6], requests[2][6]);
    // Closed and reset so the next case opens a fresh port on a fresh reader.
    port_.Close();
    reader_.reset();
  }
}

TEST_F(ScriptedExchange, AtrLongerThanThePowerOnBufferIsRefusedAndDrained) {
  Start([](const Bytes& r) {
    // 0x62 requests (power-on) get 45 ATR bytes; every other request gets a slot-status answer,
    // such as the power-off below.
    if (r[0] == 0x62) return ScriptedReader::Answer(kDataBlock, ScriptedReader::Seq(r), 0, 0, 0, Bytes(45, 0x3B));
    return ScriptedReader::Answer(kSlotStatus, ScriptedReader::Seq(r), 0, 0, 0x00);
  });
  std::array<std::uint8_t, 64> atr{};
  std::uint8_t atrLength = 0;
  std::uint8_t status = 0;
  // An ATR too long for the buffer is refused on the first answer with kAnswerTooLong. It is not
  // sent for again, nothing is copied and the length stays zero.
  EXPECT_EQ(ReaderPowerOn(fd(), 0, atr, atrLength, status), kAnswerTooLong);
  EXPECT_EQ(Sends(), 1u) << "refused without sending again";
  EXPECT_EQ(atrLength, 0);
  EXPECT_EQ(atr[0], 0) << "nothing copied";
  EXPECT_EQ(State().cardState.load(), kCardAbsent);
  // The refused answer was taken off the line: the next request meets its own.
  EXPECT_EQ(ReaderPowerOff(fd(), status), kSuccess);
  EXPECT_EQ(Sends(), 2u);
}

TEST_F(ScriptedExchange, AnswerOverTheResponseBufferIsRefused) {
  Start([](const Bytes& r) {
    // The request type alone picks 290 or 289 data bytes. Either fits the caller's 400-byte array,
    // so the refusal comes from a bound of the exchange, and no second send follows.
    const std::size_t size = r[0] == 0x6B ? 290 : 289;
    return ScriptedReader::Answer(kEscapeAnswer, ScriptedReader::Seq(r), 0, 0, 0, Bytes(size, 0xE5));
  });
  std::array<std::uint8_t, 400> answer{};
  std::uint32_t length = 0;
  EXPECT_EQ(ReaderEscape(fd(), Bytes{0x40, 0xC3, 0, 0, 0, 0, 0x10, 0}, answer, length), kAnswerTooLong);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(answer[0], 0);
  EXPECT_EQ(Sends(), 1u);
}

TEST_F(ScriptedExchange, DataThatNeverComesEndsTheExchangeAtOnce) {
  Start([](const Bytes& r) {
    Bytes a = ScriptedReader::Answer(kEscapeAnswer, ScriptedReader::Seq(r), 0, 0, 0, Bytes(5, 0x11));
    // Cutting three bytes leaves a length field that promises more than arrives. The wait for the
    // rest ends the exchange with kErrorTimeout after one send, with no retry.
    a.resize(a.size() - 3);
    return a;
  });
  std::array<std::uint8_t, 16> answer{};
  std::uint32_t length = 0;
  EXPECT_EQ(ReaderEscape(fd(), Bytes{0x40, 0xA0, 0, 0, 0, 0, 9, 0}, answer, length), kErrorTimeout);
  EXPECT_EQ(Sends(), 1u);
}

TEST_F(ScriptedExchange, PollLimitZeroStillWaitsOneMillisecond) {
  Start([](const Bytes&) { return Bytes{}; });
  // With a limit of 0 each attempt still waits, so all three sends finish well within a second;
  // the 50 ms pause afterwards lets a fourth send show if one came.
  State().pollLimit = 0;
  std::uint8_t status = 0;
  Result result = kSuccess;
  const long long ms = ElapsedMs([&] { result = ReaderPowerOff(fd(), status); });
  EXPECT_EQ(result, kErrorTimeout);
  EXPECT_LT(ms, 1000);
  EXPECT_TRUE(reader_->WaitForRequests(3, std::chrono::seconds(2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Sends(), 3u) << "and no more";
}

// Reading an answer header: envelopes before it are skipped, within bounds.
TEST_F(ScriptedExchange, HeaderReadSkipsEnvelopesWithinBounds) {
  struct Case {
    const char* name;
    int envelopes;
    bool badEnvelope;
    bool answer;
    Result result;
  };
  const Case cases[] = {
      {"three envelopes, then the answer", 3, false, true, kSuccess},
      {"as many as are skipped", link::kMaxSkippedEnvelopes, false, true, kSuccess},
      {"nothing but envelopes", link::kMaxSkippedEnvelopes + 1, false, true, kErrorTimeout},
      {"an envelope announcing 3 bytes", 1, true, true, SCARD_E_UNEXPECTED},
      {"an envelope, then silence", 1, false, false, kErrorTimeout},
  };
  // The script stays silent and every byte is pushed unasked. A 50 ms limit keeps the silent cases
  // short, well under the 2000 ms bound below.
  Start([](const Bytes&) { return Bytes{}; });
  State().pollLimit = 50;
  // An eleven-byte slot-status header with seq 0x42. Here only the header read is tested, so no
  // request's number is compared with it.
  const Bytes answer = ScriptedReader::Answer(kSlotStatus, 0x42, 0, 0, 0x07);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the line of whatever the previous case left behind.
    ASSERT_EQ(port_.Purge(), 0);
    Bytes bytes;
    for (int i = 0; i < c.envelopes; ++i) {
      // Envelopes alternate slot states 0x02 and 0x03, so a long run still holds real changes.
      Bytes envelope = emulator::BuildNotification(i % 2 == 0 ? 0x02 : 0x03);
      // Byte 1 is the envelope's length field. Making it announce three bytes turns the envelope
      // into the SCARD_E_UNEXPECTED case.
      if (c.badEnvelope) envelope[1] = 3;
      bytes.insert(bytes.end(), envelope.begin(), envelope.end());
    }
    if (c.answer) bytes.insert(bytes.end(), answer.begin(), answer.end());
    reader_->SendUnasked(bytes);
    std::array<std::uint8_t, 300> header{};
    Result result = kSuccess;
    const long long ms = ElapsedMs([&] { result = link::ReadResponseHeader(State(), fd(), header); });
    EXPECT_EQ(result, c.result);
    EXPECT_LT(ms, 2000);
    if (result == kSuccess) {
      EXPECT_EQ(Bytes(header.begin(), header.begin() + 11), answer);
    }
  }
}

// An envelope an exchange passes over is taken at once: nothing else will
// see it. The card state, the ATR state and the slot view follow it, and a
// waiter sleeping on the slot view's signal wakes.
TEST_F(ScriptedExchange, EnvelopesPassedOverByAnExchangeAreTaken) {
  Start([](const Bytes&) { return Bytes{}; });
  State().pollLimit = 200;
  const Bytes answer = ScriptedReader::Answer(kSlotStatus, 0x42, 0, 0, 0x07);
  // Card present, powered and with an ATR, and the slot signal taken, so that each step's wake-up
  // and event count can be told apart from the setup.
  const std::uint8_t atr[] = {0x3B, 0x02, 0x14, 0x50};
  State().atr.StoreAtr(atr);
  State().cardState.exchange(kCardPresent);
  State().slot.PoweredOn();
  State().slot.TakeSignal();
  // The baseline for events and removals.
  const SlotSnapshot before = State().slot.Snapshot();
  struct Step {
    const char* name;
    std::uint8_t slotState;  // bmSlotICCState of the envelope
    std::uint32_t cardState;
    bool present;
  };
  const Step steps[] = {
      {"removed", 0x02, kCardAbsent, false},
      {"inserted", 0x03, kCardPresent, true},
  };
  std::uint16_t events = before.events;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Bytes bytes = emulator::BuildNotification(step.slotState);
    bytes.insert(bytes.end(), answer.begin(), answer.end());
    reader_->SendUnasked(bytes);
    std::array<std::uint8_t, 300> header{};
    ASSERT_EQ(link::ReadResponseHeader(State(), fd(), header), kSuccess);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 11), answer);
    EXPECT_EQ(State().cardState.load(), step.cardState);
    // Zero after both steps: removal drops the ATR, and an inserted card has none until it is
    // powered.
    EXPECT_EQ(State().atr.AtrLength(), 0) << "the ATR went with the card, and a new card has none";
    const SlotSnapshot now = State().slot.Snapshot();
    EXPECT_EQ(now.present, step.present);
    // One event per envelope; the cast matches the 16-bit counter's wrap.
    EXPECT_EQ(now.events, static_cast<std::uint16_t>(events + 1));
    events = now.events;
    // poll with a timeout of 0 does not block. It returns 1 only while the signal descriptor is
    // readable.
    pollfd signal{State().slot.SignalDescriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&signal, 1, 0), 1) << "a waiter wakes";
    State().slot.TakeSignal();
    EXPECT_EQ(::poll(&signal, 1, 0), 0) << "and takes the signal back";
  }
  // Only the "removed" step counts as a removal, so the total grows by one.
  EXPECT_EQ(State().slot.Snapshot().removals, before.removals + 1);
}

TEST_F(ScriptedExchange, TimeExtensionsWithoutEndAreBoundedByThePollLimit) {
  Start([](const Bytes&) { return Bytes{}; });
  State().pollLimit = 30;
  std::atomic<bool> done{false};
  // The transfer runs on another thread while this one keeps answering it; done stops the
  // answering loop once the transfer returns.
  auto transfer = std::async(std::launch::async, [&] {
    std::array<std::uint8_t, 64> answer{};
    std::uint32_t length = 0;
    std::uint8_t chain = 0;
    const Result result = ReaderXfrBlock(fd(), 0, Bytes{0x00, 0x84, 0x00, 0x00, 0x08}, answer, length, chain);
    done = true;
    return result;
  });
  // The reader asks for more time every 10 ms, for as long as it is waited for.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < giveUp) {
    const std::vector<Bytes> requests = reader_->Requests();
    if (!requests.empty()) {
      // Answers the newest request's seq, so each resend meets the same endless stream.
      reader_->SendUnasked(ScriptedReader::Answer(kDataBlock, ScriptedReader::Seq(requests.back()), 0x80, 0x01, 0));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Bounded wait, so a transfer that never ends fails the test instead of hanging it.
  ASSERT_EQ(transfer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(transfer.get(), kErrorTimeout);
  const std::vector<Bytes> requests = reader_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Three sends with one seq, as a transfer keeps it; each try gave up at the 30 ms limit despite
  // the extensions.
  EXPECT_EQ(requests[0][6], requests[1][6]) << "a transfer is sent again with the same bSeq";
  EXPECT_EQ(requests[1][6], requests[2][6]);
}

TEST_F(ScriptedExchange, MonitorCommandAnswerIsReadButNotJudged) {
  Start([](const Bytes& r) {
    // Type 0x99, seq + 7 and a failing status would each fail validation for other commands;
    // set-monitor still succeeds after one send.
    return ScriptedReader::Answer(0x99, ScriptedReader::Seq(r) + 7, 0xF0, 0xEE, 0, {1, 2, 3});
  });
  EXPECT_EQ(ReaderSetMonitor(fd(), 1), kSuccess);
  ASSERT_EQ(Sends(), 1u);
  // Type 0x6B, eight data bytes and the monitor payload; the seq and checksum are taken from the
  // request itself.
  EXPECT_EQ(reader_->Requests()[0], (Bytes{0x6B, 8, 0, 0, 0, 0, reader_->Requests()[0][6], 0, 0, 0, 0x40, 0x54, 1, 0, 0,
                                           0, 0, 0, reader_->Requests()[0].back()}));
  std::size_t queued = 99;
  platform::SerialPort::View(fd()).QueuedInput(queued);
  // The three data bytes were read off, so the next exchange does not meet them.
  EXPECT_EQ(queued, 0u) << "the answer's data were taken off the line";
}

// Chain parameters the exchange does not foresee end the transmit.
TEST_F(ScriptedExchange, UnforeseenChainParametersAreInternalErrors) {
  struct Case {
    const char* name;
    std::size_t commandSize;
    std::uint8_t chain;
    std::size_t sends;
  };
  const Case cases[] = {
      {"0x05 after a short command", 5, 0x05, 1},
      {"0x01 while command bytes are left", 300, 0x01, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start([&c](const Bytes& r) {
      return ScriptedReader::Answer(kDataBlock, ScriptedReader::Seq(r), 0, 0, c.chain, {0x90, 0x00});
    });
    std::array<std::uint8_t, 64> answer{};
    // 99 is a sentinel. Each answer brings two bytes, so after one send the length must hold 2.
    std::uint32_t total = 99;
    EXPECT_EQ(TransmitChained(fd(), Bytes(c.commandSize, 0x00), answer, total), SCARD_F_INTERNAL_ERROR);
    EXPECT_EQ(Sends(), c.sends);
    EXPECT_EQ(total, 2 * c.sends) << "what was gathered stays in the length";
    port_.Close();
    reader_.reset();
  }
}

// A reader that asks for more of the command after its last block is sent
// the prepared block, which is then empty and "continues and ends"; its
// answer to that block ends the transmit.
TEST_F(ScriptedExchange, MoreCommandAskedForAfterTheLastBlockGetsAnEmptyClosingBlock) {
  Start([](const Bytes& r) {
    // Eleven bytes is a header with no data: the empty closing block. Until it arrives the reader
    // asks for more command with 0x10.
    const bool emptyBlock = r.size() == 11;
    return ScriptedReader::Answer(kDataBlock, ScriptedReader::Seq(r), 0, 0, emptyBlock ? 0x00 : 0x10,
                                  emptyBlock ? Bytes{0x90, 0x00} : Bytes{});
  });
  std::array<std::uint8_t, 64> answer{};
  std::uint32_t total = 0;
  ASSERT_EQ(TransmitChained(fd(), Bytes(300, 0x00), answer, total), kSuccess);
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(answer[0], 0x90);
  const std::vector<Bytes> requests = reader_->Requests();
  // Two blocks carry the 300 bytes, 38 in the second and so 262 in the first, and then comes the
  // empty closing block.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(testing::LevelOf(requests[1]), 0x0002);
  EXPECT_EQ(testing::DataSizeOf(requests[1]), 38u);
  EXPECT_EQ(testing::LevelOf(requests[2]), 0x0002) << "continues and ends";
  EXPECT_EQ(testing::DataSizeOf(requests[2]), 0u);
}

// A reader that never ends a chain, either way, meets the transmit's bound.
TEST_F(ScriptedExchange, EndlessChainsAreBounded) {
  struct Case {
    const char* name;
    std::size_t commandSize;
    std::uint8_t chain;
  };
  const Case cases[] = {
      {"more answer for ever", 5, 0x03},
      {"more command for ever", 300, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start([&c](const Bytes& r) {
      // Each answer brings one byte and a chain parameter that asks to go on, so the transmit's
      // block limit has to end it.
      return ScriptedReader::Answer(kDataBlock, ScriptedReader::Seq(r), 0, 0, c.chain, {0x01});
    });
    std::array<std::uint8_t, 16> answer{};
    std::uint32_t total = 0;
    EXPECT_EQ(TransmitChained(fd(), Bytes(c.commandSize, 0x00), answer, total), SCARD_F_INTERNAL_ERROR);
    // More than the 16-byte array holds, so the length counts what arrived, not what was stored.
    EXPECT_GT(total, 16u);
    // The number of sends is bounded by kMaxAnswerBlocks + 2, whichever way the chain runs.
    EXPECT_LE(Sends(), chaining::kMaxAnswerBlocks + 2);
    port_.Close();
    reader_.reset();
  }
}

}  // namespace
}  // namespace bridge
