// Requests from several threads: a status wait ended by SCardCancel or by a
// card leaving, and the slot monitor polling while another thread exchanges
// APDUs. Run under ThreadSanitizer too.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iterator>
#include <thread>

#include "bridge_names.h"
#include "emulated_reader.h"

namespace bridge_tests {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using ThreadsTest = EmulatedReader;

TEST_F(ThreadsTest, CancelEndsAWait) {
  StartReader();
  SCARD_READERSTATE record{};
  record.szReader = kReaderName;
  ASSERT_EQ(SCardGetStatusChange(context_, 0, &record, 1), SCARD_S_SUCCESS);
  record.dwCurrentState = record.dwEventState;
  auto waiting = std::async(std::launch::async, [&] { return SCardGetStatusChange(context_, INFINITE, &record, 1); });
  EXPECT_EQ(waiting.wait_for(milliseconds(400)), std::future_status::timeout) << "nothing changed yet";
  EXPECT_EQ(SCardCancel(context_), SCARD_S_SUCCESS);
  ASSERT_EQ(waiting.wait_for(milliseconds(3000)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), SCARD_E_CANCELLED);
}

TEST_F(ThreadsTest, AWaitSeesACardArrive) {
  emulator::Options options;
  options.cardInserted = false;
  StartReader(options);
  SCARD_READERSTATE record{};
  record.szReader = kReaderName;
  record.dwCurrentState = SCARD_STATE_EMPTY;
  auto waiting = std::async(std::launch::async, [&] { return SCardGetStatusChange(context_, 5000, &record, 1); });
  std::this_thread::sleep_for(milliseconds(300));
  reader().InsertCard();
  ASSERT_EQ(waiting.wait_for(milliseconds(5000)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(record.dwEventState & 0xFFFF, DWORD{SCARD_STATE_PRESENT | SCARD_STATE_CHANGED});
  EXPECT_GT(record.cbAtr, 0u);
}

TEST_F(ThreadsTest, MonitorAndRequestsShareTheLine) {
  StartReader({}, {{"MonitorCard", "1"}});
  const SCARDHANDLE card = ConnectPowered();
  std::atomic<bool> stop{false};
  std::atomic<bool> paused{false};
  std::atomic<int> exchanged{0};
  std::atomic<int> refused{0};
  std::atomic<int> failed{0};
  std::thread worker([&] {
    const Bytes command = FromHex("00 84 00 00 08");
    while (!stop.load()) {
      if (paused.load()) {
        std::this_thread::sleep_for(milliseconds(5));
        continue;
      }
      Bytes answer(64);
      DWORD length = answer.size();
      const LONG result =
          SCardTransmit(card, SCARD_PCI_T1, command.data(), command.size(), nullptr, answer.data(), &length);
      if (result == SCARD_S_SUCCESS && length == 10) {
        ++exchanged;
      } else if (result == SCARD_E_NO_SMARTCARD) {
        ++refused;
      } else {
        ++failed;
      }
    }
  });
  // Exchanges and monitor cycles interleave under the request lock.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_GT(exchanged.load(), 0);
  EXPECT_EQ(failed.load(), 0) << "the monitor never takes bytes of an answer";

  // Between exchanges, a removal reaches the monitor: status and transmit
  // learn of it within a few cycles.
  paused.store(true);
  std::this_thread::sleep_for(milliseconds(50));
  reader().RemoveCard();
  const auto deadline = Clock::now() + milliseconds(2000);
  DWORD state = 0;
  while (Clock::now() < deadline) {
    SCardStatusA(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr);
    if (state == SCARD_ABSENT) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(state, DWORD{SCARD_ABSENT});
  paused.store(false);
  std::this_thread::sleep_for(milliseconds(100));
  stop.store(true);
  worker.join();
  EXPECT_GT(refused.load(), 0) << "transmits refuse once the card is gone";
}

// A status wait on one thread asks the reader over the held port while
// another thread sends a chained command: no question may fall between the
// blocks of the chain, where the reader is still assembling the command.
TEST_F(ThreadsTest, StatusPollsNeverFallBetweenTheBlocksOfAChain) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  std::atomic<bool> polling{false};
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    SCARD_READERSTATE record{};
    record.szReader = kReaderName;
    record.dwCurrentState = SCARD_STATE_PRESENT;
    while (!stop.load()) {
      if (polling.load()) {
        SCardGetStatusChange(context_, 0, &record, 1);
      } else {
        std::this_thread::sleep_for(milliseconds(1));
      }
    }
  });

  constexpr std::uint8_t kXfrBlock = 0x6F;
  constexpr std::uint16_t kLevelBeginsAndContinues = 0x0001;
  constexpr std::uint16_t kLevelContinuesAndEnds = 0x0002;
  const auto level = [](const Bytes& frame) { return static_cast<std::uint16_t>(frame[8] | (frame[9] << 8)); };
  Bytes command = FromHex("00 D6 00 00 00 01 22");
  command.resize(7 + 0x122, 0x5A);
  for (int round = 0; round < 5; ++round) {
    // The first block's answer is slow, and the poller starts asking while
    // the chain waits for it, so that it queues up for the line.
    reader().DelayNextAnswer(milliseconds(40));
    auto transmit = std::async(std::launch::async, [&] {
      Bytes answer;
      return Transmit(card, command, answer);
    });
    std::this_thread::sleep_for(milliseconds(10));
    polling.store(true);
    ASSERT_EQ(transmit.wait_for(milliseconds(5000)), std::future_status::ready);
    polling.store(false);
    EXPECT_EQ(transmit.get(), SCARD_S_SUCCESS);
    std::this_thread::sleep_for(milliseconds(20));

    const auto frames = reader().RecentRequests();
    auto first = std::find_if(frames.rbegin(), frames.rend(), [&](const Bytes& frame) {
      return frame.size() > 10 && frame[0] == kXfrBlock && level(frame) == kLevelBeginsAndContinues;
    });
    ASSERT_NE(first, frames.rend());
    ASSERT_NE(first, frames.rbegin()) << "the chain's closing block follows its first";
    const Bytes& next = *std::prev(first);
    EXPECT_EQ(next[0], kXfrBlock) << "round " << round << ": a request fell between the blocks";
    EXPECT_EQ(level(next), kLevelContinuesAndEnds);
  }
  stop.store(true);
  poller.join();
}

}  // namespace
}  // namespace bridge_tests
