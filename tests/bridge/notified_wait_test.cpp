// A status wait that takes insertions and removals from the reader's
// card-change notifications: on a line of its own while no connection holds
// the port (notifications on only while waits last, and for a linger after
// the last one), on the connection's
// port when its MonitorCard setting turned them on; probing as the fallback
// for a reader that sends none; cancellation while the wait watches the line.
// Run with the threaded tests (and under ThreadSanitizer).
#include <chrono>
#include <future>
#include <thread>

#include "emulated_reader.h"

namespace bridge_tests {
namespace {

using std::chrono::milliseconds;

// Generous bounds for a loaded machine; no test measures how fast.
constexpr milliseconds kSettle(5000);
constexpr milliseconds kLongWait(10000);
constexpr DWORD kWaitLimitMs = 10000;

const Bytes kAtrT1 = FromHex("3B 88 81 31 FE 45 80 31 80 65 B0 84 01 04");  // TCK follows

DWORD Flags(DWORD eventState) {
  return eventState & 0xFFFF;
}

// Polls `condition` until it holds or `limit` passes.
template <typename Condition>
bool Eventually(Condition condition, milliseconds limit = kSettle) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

class NotifiedWaitTest : public EmulatedReader {
 protected:
  // The slot as it is now, as the caller's current state for the next wait.
  SCARD_READERSTATE Current() {
    SCARD_READERSTATE record{};
    record.szReader = kReaderName;
    EXPECT_EQ(SCardGetStatusChange(context_, 0, &record, 1), SCARD_S_SUCCESS);
    record.dwCurrentState = record.dwEventState;
    return record;
  }

  std::future<LONG> WaitOn(SCARD_READERSTATE& record, DWORD limitMs = kWaitLimitMs) {
    return std::async(std::launch::async,
                      [this, &record, limitMs] { return SCardGetStatusChange(context_, limitMs, &record, 1); });
  }
};

TEST_F(NotifiedWaitTest, RemovalAndInsertionWithoutAConnection) {
  StartReader();
  SCARD_READERSTATE record = Current();
  EXPECT_FALSE(reader().MonitorOn()) << "a single look leaves notifications alone";

  auto removal = WaitOn(record);
  ASSERT_TRUE(Eventually([&] { return reader().MonitorOn(); })) << "the wait turns notifications on";
  reader().RemoveCard();
  ASSERT_EQ(removal.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(removal.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_EMPTY | SCARD_STATE_CHANGED});
  EXPECT_EQ(record.cbAtr, 0u);
  EXPECT_TRUE(Eventually([&] { return !reader().MonitorOn(); })) << "off again once no wait is left";
  EXPECT_EQ(reader().ReaderSpeed(), 38400u) << "the reader is left at its starting speed";

  record.dwCurrentState = record.dwEventState;
  auto insertion = WaitOn(record);
  ASSERT_TRUE(Eventually([&] { return reader().MonitorOn(); }));
  reader().InsertCard();
  ASSERT_EQ(insertion.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(insertion.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_PRESENT | SCARD_STATE_CHANGED});
  ASSERT_EQ(record.cbAtr, kAtrT1.size() + 1) << "the new card's ATR is read";
  EXPECT_EQ(Bytes(record.rgbAtr, record.rgbAtr + kAtrT1.size()), kAtrT1);
  EXPECT_TRUE(Eventually([&] { return !reader().MonitorOn(); }));
}

// A program that waits again soon after a wait ended finds the line still
// open: a change made between its two waits is seen by the next one without
// the line being opened again (no speed handshake, notifications still on).
TEST_F(NotifiedWaitTest, ALineLingersBetweenTwoWaits) {
  StartReader();
  SCARD_READERSTATE record = Current();
  auto removal = WaitOn(record);
  ASSERT_TRUE(Eventually([&] { return reader().MonitorOn(); }));
  reader().RemoveCard();
  ASSERT_EQ(removal.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(removal.get(), SCARD_S_SUCCESS);
  EXPECT_TRUE(reader().MonitorOn()) << "the line lingers";
  const std::uint64_t framesBefore = reader().FramesReceived();
  reader().InsertCard();  // between two waits
  record.dwCurrentState = record.dwEventState;
  auto insertion = WaitOn(record);
  ASSERT_EQ(insertion.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(insertion.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_PRESENT | SCARD_STATE_CHANGED});
  const auto requests = reader().RecentRequests();
  ASSERT_GE(requests.size(), reader().FramesReceived() - framesBefore);
  for (std::size_t i = requests.size() - (reader().FramesReceived() - framesBefore); i < requests.size(); ++i) {
    EXPECT_EQ(requests[i][0], 0x62) << "only the power-on for the ATR, no new handshake";
  }
  EXPECT_TRUE(Eventually([&] { return !reader().MonitorOn(); }, kLongWait)) << "closed after the linger";
  EXPECT_EQ(reader().ReaderSpeed(), 38400u);
}

// The wait line runs at the settings' speed; a single look taken meanwhile
// uses it rather than a line of its own, which would have left the reader at
// its starting speed under the wait, whose next probe would find the reader
// unreachable instead of the slot empty.
TEST_F(NotifiedWaitTest, ASingleLookDuringAWaitKeepsTheWaitLineInStep) {
  StartReader({}, {{"BaudRate", "9600"}, {"bBaudSel", "1"}});
  SCARD_READERSTATE record = Current();
  auto removal = WaitOn(record);
  ASSERT_TRUE(Eventually([&] { return reader().MonitorOn(); }));
  EXPECT_EQ(reader().ReaderSpeed(), 9600u);
  SCARD_READERSTATE look = Current();
  EXPECT_EQ(Flags(look.dwCurrentState) & ~DWORD{SCARD_STATE_CHANGED}, DWORD{SCARD_STATE_PRESENT});
  EXPECT_EQ(reader().ReaderSpeed(), 9600u) << "still the wait line's speed";
  reader().SetMonitor(false);  // the change is found by the wait's next probe
  reader().RemoveCard();
  ASSERT_EQ(removal.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(removal.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_EMPTY | SCARD_STATE_CHANGED});
  EXPECT_TRUE(Eventually([&] { return reader().ReaderSpeed() == 38400u; }))
      << "the line closed leaves the reader at its starting speed";
}

// A reader that sends no notifications: the wait's probes still see the
// change.
TEST_F(NotifiedWaitTest, ProbingStillSeesAChangeWithoutNotifications) {
  StartReader();
  SCARD_READERSTATE record = Current();
  auto removal = WaitOn(record);
  ASSERT_TRUE(Eventually([&] { return reader().MonitorOn(); }));
  reader().SetMonitor(false);
  reader().RemoveCard();
  ASSERT_EQ(removal.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(removal.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_EMPTY | SCARD_STATE_CHANGED});

  record.dwCurrentState = record.dwEventState;
  auto insertion = WaitOn(record);  // on the line still open, notifications still off
  reader().InsertCard();
  ASSERT_EQ(insertion.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(insertion.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_PRESENT | SCARD_STATE_CHANGED});
  EXPECT_EQ(record.cbAtr, kAtrT1.size() + 1);
}

TEST_F(NotifiedWaitTest, CancelEndsAWaitWatchingTheLine) {
  StartReader();
  SCARD_READERSTATE record = Current();
  auto waiting = std::async(std::launch::async, [&] { return SCardGetStatusChange(context_, INFINITE, &record, 1); });
  ASSERT_TRUE(Eventually([&] { return reader().MonitorOn(); }));
  EXPECT_EQ(SCardCancel(context_), SCARD_S_SUCCESS);
  ASSERT_EQ(waiting.wait_for(kLongWait), std::future_status::ready);
  EXPECT_EQ(waiting.get(), SCARD_E_CANCELLED);
  EXPECT_TRUE(Eventually([&] { return !reader().MonitorOn(); })) << "the cancelled wait gave its line up";
}

// A connect while a wait watches its own line: the line is given up first, so
// the connection without MonitorCard meets no notifications, its requests
// work, and the wait goes on over the connection's port.
TEST_F(NotifiedWaitTest, AConnectDuringAWaitTakesThePortWithoutNotifications) {
  StartReader();
  SCARD_READERSTATE record = Current();
  auto waiting = WaitOn(record);
  ASSERT_TRUE(Eventually([&] { return reader().MonitorOn(); }));
  const SCARDHANDLE card = ConnectPowered();
  EXPECT_FALSE(reader().MonitorOn()) << "the connection's own setting holds";
  Bytes answer;
  EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_S_SUCCESS);
  EXPECT_EQ(answer.size(), 10u);

  reader().RemoveCard();
  ASSERT_EQ(waiting.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(waiting.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_EMPTY | SCARD_STATE_CHANGED});
  EXPECT_FALSE(reader().MonitorOn());
}

// With MonitorCard on, the wait watches the connection's port and takes the
// envelopes there; the connection's requests go on meanwhile.
TEST_F(NotifiedWaitTest, RemovalAndInsertionOverAMonitoredConnection) {
  StartReader({}, {{"MonitorCard", "1"}});
  const SCARDHANDLE card = ConnectPowered();
  SCARD_READERSTATE record = Current();
  auto removal = WaitOn(record);
  Bytes answer;
  EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_S_SUCCESS);
  reader().RemoveCard();
  ASSERT_EQ(removal.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(removal.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_EMPTY | SCARD_STATE_CHANGED});

  record.dwCurrentState = record.dwEventState;
  auto insertion = WaitOn(record);
  reader().InsertCard();
  ASSERT_EQ(insertion.wait_for(kLongWait), std::future_status::ready);
  ASSERT_EQ(insertion.get(), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState) & DWORD{SCARD_STATE_PRESENT | SCARD_STATE_CHANGED},
            DWORD{SCARD_STATE_PRESENT | SCARD_STATE_CHANGED});
  EXPECT_TRUE(reader().MonitorOn()) << "the connection asked for notifications and keeps them";
}

}  // namespace
}  // namespace bridge_tests
