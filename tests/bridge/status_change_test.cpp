// SCardGetStatusChange as pcsc-lite's clients use it, against the emulated
// reader: the slot learnt by probing when no port is held, from the bridge's
// state while one is; time limits; the notification pseudo-reader. Waits that
// other threads end are in threads_test.cpp.
#include <array>
#include <chrono>

#include "emulated_reader.h"

namespace bridge_tests {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The tests compare only these bytes and expect cbAtr to be one longer, so the value of the
// trailing check byte is never checked.
const Bytes kAtrT1 = FromHex("3B 88 81 31 FE 45 80 31 80 65 B0 84 01 04");  // TCK follows

// Value-initialising zeroes every field, so dwEventState, cbAtr and pvUserData start at 0. Only
// the name and the state the caller claims to know are set.
SCARD_READERSTATE Record(const char* name, DWORD current) {
  SCARD_READERSTATE record{};
  record.szReader = name;
  record.dwCurrentState = current;
  return record;
}

// The upper 16 bits of an event state carry the event counter, which the tests read on its own.
// For example, 0x00030022 keeps 0x0022 and drops a counter of 3.
DWORD Flags(DWORD eventState) {
  return eventState & 0xFFFF;
}

using StatusChangeTest = EmulatedReader;

// With no connection held, a wait with a zero time limit still reports the slot, because the
// bridge opens the port and probes the reader itself.
TEST_F(StatusChangeTest, ProbesTheSlotWithoutAPortOfItsOwn) {
  StartReader();
  SCARD_READERSTATE record = Record(kReaderName, SCARD_STATE_UNAWARE);
  ASSERT_EQ(SCardGetStatusChange(context_, 0, &record, 1), SCARD_S_SUCCESS);
  // UNAWARE as the known state makes any state a change, so CHANGED is always set on this first
  // look.
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_PRESENT | SCARD_STATE_CHANGED});
  // The reported length includes the check byte that follows kAtrT1.
  ASSERT_EQ(record.cbAtr, kAtrT1.size() + 1);
  EXPECT_EQ(Bytes(record.rgbAtr, record.rgbAtr + kAtrT1.size()), kAtrT1);
  EXPECT_EQ(reader().ReaderSpeed(), 38400u) << "the probe leaves the reader at its starting speed";

  // Nothing changes: the wait ends at its limit.
  record.dwCurrentState = record.dwEventState;
  // The lower bound leaves 20 ms of slack below the 300 ms limit for timer granularity. The upper
  // bound catches a wait that never ends.
  const auto start = Clock::now();
  EXPECT_EQ(SCardGetStatusChange(context_, 300, &record, 1), SCARD_E_TIMEOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(280));
  EXPECT_LT(Clock::now() - start, milliseconds(2000));

  // The card goes: the next look sees it, and the counter moves.
  const DWORD counter = record.dwCurrentState >> 16;
  // The counter was read from dwCurrentState, which holds the previous event state, including its
  // upper 16 bits.
  reader().RemoveCard();
  ASSERT_EQ(SCardGetStatusChange(context_, 2000, &record, 1), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_EMPTY | SCARD_STATE_CHANGED});
  // The counter wraps at 16 bits: a counter of 0xFFFF must come back as 0.
  EXPECT_EQ(record.dwEventState >> 16, (counter + 1) & 0xFFFF);
  // An empty slot reports no ATR bytes at all.
  EXPECT_EQ(record.cbAtr, 0u);
}

TEST_F(StatusChangeTest, ReadersOtherThanOurs) {
  StartReader();
  // Both records go in one call. It returns at once with success because the unknown reader's
  // record changes, while the pseudo-reader's record is handed back as given.
  SCARD_READERSTATE records[] = {Record("\\\\?PnP?\\Notification", 0x10000), Record("Other Reader 00 00", 0)};
  ASSERT_EQ(SCardGetStatusChange(context_, 200, records, 2), SCARD_S_SUCCESS);
  EXPECT_EQ(records[0].dwEventState, 0x10000u) << "the reader list never changes";
  // A name the bridge does not serve is marked UNKNOWN and IGNORE, and counts as changed.
  EXPECT_EQ(Flags(records[1].dwEventState), DWORD{SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE | SCARD_STATE_CHANGED});

  // On its own, the pseudo-reader never changes, so the wait runs to its full limit.
  SCARD_READERSTATE pnp = Record("\\\\?PnP?\\Notification", 0x10000);
  const auto start = Clock::now();
  EXPECT_EQ(SCardGetStatusChange(context_, 250, &pnp, 1), SCARD_E_TIMEOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(230));

  // A record marked IGNORE is not watched. A zero-limit wait therefore times out and leaves
  // dwEventState untouched at 0.
  SCARD_READERSTATE ignored = Record(kReaderName, SCARD_STATE_IGNORE);
  EXPECT_EQ(SCardGetStatusChange(context_, 0, &ignored, 1), SCARD_E_TIMEOUT);
  EXPECT_EQ(ignored.dwEventState, 0u);
  // A null record array with a count of one is refused before any waiting.
  EXPECT_EQ(SCardGetStatusChange(context_, 0, nullptr, 1), SCARD_E_INVALID_PARAMETER);
}

TEST_F(StatusChangeTest, EmptySlotAndUnreachableReader) {
  emulator::Options options;
  options.cardInserted = false;
  StartReader(options);
  SCARD_READERSTATE record = Record(kReaderName, SCARD_STATE_UNAWARE);
  ASSERT_EQ(SCardGetStatusChange(context_, 0, &record, 1), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_EMPTY | SCARD_STATE_CHANGED});

  // Pointing the settings at a device path that cannot be opened makes the next probe fail, and
  // the slot is then reported UNAVAILABLE rather than EMPTY.
  WriteSettings("/dev/vorelink-no-such-port", {{"TimeOut", kTestTimeOut}});
  record.dwCurrentState = record.dwEventState;
  ASSERT_EQ(SCardGetStatusChange(context_, 0, &record, 1), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_UNAVAILABLE | SCARD_STATE_CHANGED});
}

TEST_F(StatusChangeTest, FollowsTheBridgeStateWhileConnected) {
  // MonitorCard turns on the slot monitor, and the connection below holds the port. From then on,
  // the wait reads the bridge's state instead of probing.
  StartReader({}, {{"MonitorCard", "1"}});
  ConnectPowered();
  SCARD_READERSTATE record = Record(kReaderName, SCARD_STATE_UNAWARE);
  ASSERT_EQ(SCardGetStatusChange(context_, 0, &record, 1), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_PRESENT | SCARD_STATE_CHANGED});
  EXPECT_EQ(record.cbAtr, kAtrT1.size() + 1);

  // The slot monitor sees the removal; the wait sees the monitor's news.
  record.dwCurrentState = record.dwEventState;
  reader().RemoveCard();
  const auto start = Clock::now();
  // The 3000 ms limit must not be reached. The monitor's news has to wake the wait well before it,
  // or the check on the next line fails.
  ASSERT_EQ(SCardGetStatusChange(context_, 3000, &record, 1), SCARD_S_SUCCESS);
  EXPECT_LT(Clock::now() - start, milliseconds(2000)) << "well before the limit";
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_EMPTY | SCARD_STATE_CHANGED});
}

TEST_F(StatusChangeTest, AsksTheReaderOverItsPortWithoutAMonitor) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  // The known state matches the present card, so nothing changes and the wait times out. The ATR
  // is still filled in.
  SCARD_READERSTATE record = Record(kReaderName, SCARD_STATE_PRESENT);
  EXPECT_EQ(SCardGetStatusChange(context_, 300, &record, 1), SCARD_E_TIMEOUT);
  EXPECT_EQ(record.cbAtr, kAtrT1.size() + 1);

  // Without a monitor, only the wait's own questions over the held port can notice this removal.
  reader().RemoveCard();
  const auto start = Clock::now();
  ASSERT_EQ(SCardGetStatusChange(context_, 3000, &record, 1), SCARD_S_SUCCESS);
  EXPECT_LT(Clock::now() - start, milliseconds(2000)) << "well before the limit";
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_EMPTY | SCARD_STATE_CHANGED});

  // The questions left the line in step for the connection's own requests.
  reader().InsertCard();
  // A control request and an APDU on the same handle must both succeed after the reinsertion. An
  // answer to a status question left unread on the line would make one of them fail.
  std::array<BYTE, 64> atr{};
  DWORD length = atr.size();
  EXPECT_EQ(SCardControl(card, 0x00310004, "\x01\x00\x00\x00", 4, atr.data(), atr.size(), &length), SCARD_S_SUCCESS);
  Bytes answer;
  // This is the same 5-byte command that transmit_test expects a 10-byte answer to.
  EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_S_SUCCESS);
}

// Two connects held at once, the later one ended: the wait asks the reader
// over the port still held, never over the number of the closed one.
TEST_F(StatusChangeTest, AsksOverAPortStillHeldAfterTheNewerOneCloses) {
  StartReader();
  ConnectPowered();
  emulator::Options secondOptions;
  secondOptions.cardInserted = false;
  // The second emulated reader starts with an empty slot, so any question that reaches it would
  // report EMPTY.
  auto second = emulator::ReaderEmulator::Start(secondOptions);
  ASSERT_TRUE(second);
  // The settings now name the second reader's device, so the newer connect opens that port.
  WriteSettings(second->DevicePath(), {{"TimeOut", kTestTimeOut}});
  SCARDHANDLE newer = 0;
  DWORD protocol = 0;
  // SCARD_SHARE_DIRECT connects without needing a card, which suits the empty second reader.
  ASSERT_EQ(SCardConnect(context_, kReaderName, SCARD_SHARE_DIRECT, 0, &newer, &protocol), SCARD_S_SUCCESS);
  ASSERT_EQ(SCardDisconnect(newer, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);

  SCARD_READERSTATE record = Record(kReaderName, SCARD_STATE_UNAWARE);
  // PRESENT can only come from the first reader over the port still held. Asking over the closed
  // port's number, or probing the second device, would not give it.
  ASSERT_EQ(SCardGetStatusChange(context_, 0, &record, 1), SCARD_S_SUCCESS);
  EXPECT_EQ(Flags(record.dwEventState), DWORD{SCARD_STATE_PRESENT | SCARD_STATE_CHANGED})
      << "the first reader, whose card is in";
  // The second emulator is not owned by the fixture, so it is stopped here.
  second->Stop();
}

}  // namespace
}  // namespace bridge_tests
