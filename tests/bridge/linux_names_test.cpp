// What Linux programs rely on from the pcsc-lite names, beyond the A and W
// names: contexts and handles checked, reconnect and the disconnect
// dispositions acting on the card, a card removed under an open connection
// reported, pcsc-lite's state word, the reader groups.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "bridge_names.h"
#include "emulated_reader.h"

namespace bridge_tests {
namespace {

constexpr std::uint8_t kPowerOnFrame = 0x62;
constexpr std::uint8_t kPowerOffFrame = 0x63;
// The low 16 bits of pcsc-lite's state word hold the flags; the tests read the event counter above
// them with state >> 16.
constexpr DWORD kStateBits = 0xFFFF;
const Bytes kGetChallenge = FromHex("00 84 00 00 08");

class LinuxNames : public EmulatedReader {
 protected:
  // Frame types the reader received while `work` ran.
  std::vector<std::uint8_t> FrameTypesDuring(const std::function<void()>& work) {
    // FramesReceived is a running total, so the difference across work() is the number of frames
    // work caused: for example, 12 before and 14 after gives 2.
    const std::uint64_t before = reader().FramesReceived();
    work();
    const std::uint64_t count = reader().FramesReceived() - before;
    const auto recent = reader().RecentRequests();
    std::vector<std::uint8_t> types;
    // RecentRequests may hold fewer entries than count; skip is then 0 and every entry is taken.
    // Otherwise only the last count entries are taken: with 5 recent and a count of 2, skip is 3
    // and indices 3 and 4 are read.
    const std::size_t skip = recent.size() > count ? recent.size() - count : 0;
    // The first byte of each recorded request is taken as its frame type, which CountOf compares
    // against kPowerOnFrame and kPowerOffFrame.
    for (std::size_t i = skip; i < recent.size(); ++i) types.push_back(recent[i][0]);
    return types;
  }

  // std::count returns a signed difference, which is narrowed to long to match the long power
  // counts in the Case tables.
  static long CountOf(const std::vector<std::uint8_t>& types, std::uint8_t type) {
    return std::count(types.begin(), types.end(), type);
  }

  // SCardStatus until it answers `wanted` (a slot monitor takes up to a
  // cycle or two to learn a change); the last answer.
  LONG StatusWithin(SCARDHANDLE card, LONG wanted, DWORD& state) {
    // The do-while calls SCardStatus at least once, so this starting value is never the one
    // returned.
    LONG result = SCARD_F_UNKNOWN_ERROR;
    // After five seconds the last answer is returned even if it is not `wanted`, so the caller's
    // EXPECT shows the code actually received.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      result = SCardStatus(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr);
      if (result == wanted) break;
      // Polls every 20 ms, which gives about 250 looks before the deadline.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return result;
  }
};

TEST_F(LinuxNames, ContextsAndHandlesAreCheckedAsPcscLiteDoes) {
  StartReader();
  SCARDCONTEXT released = 0;
  // Two contexts are made so that releasing one can be checked to leave the other valid, as the
  // "another live one" case expects.
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &released), SCARD_S_SUCCESS);
  SCARDCONTEXT other = 0;
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &other), SCARD_S_SUCCESS);
  ASSERT_EQ(SCardReleaseContext(released), SCARD_S_SUCCESS);

  SCARDHANDLE ended = 0;
  DWORD protocol = 0;
  ASSERT_EQ(SCardConnect(context_, kReaderName, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &ended, &protocol),
            SCARD_S_SUCCESS);
  // `ended` keeps the number of a disconnected handle and serves as the stale value in the cases
  // below.
  ASSERT_EQ(SCardDisconnect(ended, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
  // A handle is the port's descriptor: keep the ended one's number taken, so
  // that the next connection gets another.
  const int placeholder = open("/dev/null", O_RDONLY);
  // POSIX open takes the lowest free descriptor, so it reuses the port number the disconnect
  // freed. Holding that number keeps ConnectPowered from receiving it, which would make `ended`
  // look live again.
  ASSERT_EQ(placeholder, ended);
  const SCARDHANDLE live = ConnectPowered();
  ASSERT_NE(live, ended);
  // An arbitrary number that no connect in this test returned.
  const SCARDHANDLE foreign = 1234;

  // These outputs are captured by reference in the case lambdas, so they must outlive the loop at
  // the end.
  DWORD length = 0;
  DWORD state = 0;
  SCARDHANDLE card = 0;
  struct Case {
    const char* name;
    std::function<LONG()> call;
    LONG expected;
  };
  // Cases run in array order on shared handles. The refused disconnect and reconnects on `live`
  // return SCARD_E_INVALID_VALUE, so `live` is still connected when its BeginTransaction and then
  // EndTransaction run. The 3 passed as preferred protocols is SCARD_PROTOCOL_T0 |
  // SCARD_PROTOCOL_T1 in pcsc-lite's values.
  const Case cases[] = {
      {"IsValidContext, live", [&] { return SCardIsValidContext(context_); }, SCARD_S_SUCCESS},
      {"IsValidContext, another live one", [&] { return SCardIsValidContext(other); }, SCARD_S_SUCCESS},
      {"IsValidContext, released", [&] { return SCardIsValidContext(released); }, SCARD_E_INVALID_HANDLE},
      {"IsValidContext, 0", [&] { return SCardIsValidContext(0); }, SCARD_E_INVALID_HANDLE},
      {"IsValidContext, made up", [&] { return SCardIsValidContext(0x5EED); }, SCARD_E_INVALID_HANDLE},
      {"ReleaseContext, released", [&] { return SCardReleaseContext(released); }, SCARD_E_INVALID_HANDLE},
      {"ReleaseContext, made up", [&] { return SCardReleaseContext(0x5EED); }, SCARD_E_INVALID_HANDLE},
      {"ReleaseContext, 0", [&] { return SCardReleaseContext(0); }, SCARD_E_INVALID_HANDLE},
      {"ListReaderGroups, released context", [&] { return SCardListReaderGroups(released, nullptr, &length); },
       SCARD_E_INVALID_HANDLE},
      {"Connect, released context",
       [&] { return SCardConnect(released, kReaderName, SCARD_SHARE_SHARED, 3, &card, &protocol); },
       SCARD_E_INVALID_HANDLE},
      {"Status, ended connection",
       [&] { return SCardStatus(ended, nullptr, nullptr, &state, nullptr, nullptr, nullptr); }, SCARD_E_INVALID_HANDLE},
      {"Status, 0", [&] { return SCardStatus(0, nullptr, nullptr, &state, nullptr, nullptr, nullptr); },
       SCARD_E_INVALID_HANDLE},
      {"Status, made up", [&] { return SCardStatus(foreign, nullptr, nullptr, &state, nullptr, nullptr, nullptr); },
       SCARD_E_INVALID_HANDLE},
      {"Disconnect, ended connection", [&] { return SCardDisconnect(ended, SCARD_LEAVE_CARD); },
       SCARD_E_INVALID_HANDLE},
      {"Disconnect, INVALID_HANDLE_VALUE", [&] { return SCardDisconnect(-1, SCARD_LEAVE_CARD); },
       SCARD_E_INVALID_HANDLE},
      {"Disconnect, unknown disposition", [&] { return SCardDisconnect(live, 7); }, SCARD_E_INVALID_VALUE},
      {"Reconnect, ended connection",
       [&] { return SCardReconnect(ended, SCARD_SHARE_SHARED, 3, SCARD_LEAVE_CARD, &protocol); },
       SCARD_E_INVALID_HANDLE},
      {"Reconnect, 0", [&] { return SCardReconnect(0, SCARD_SHARE_SHARED, 3, SCARD_LEAVE_CARD, &protocol); },
       SCARD_E_INVALID_HANDLE},
      {"Reconnect, unknown share mode", [&] { return SCardReconnect(live, 9, 3, SCARD_LEAVE_CARD, &protocol); },
       SCARD_E_INVALID_VALUE},
      {"Reconnect, unknown initialization", [&] { return SCardReconnect(live, SCARD_SHARE_SHARED, 3, 9, &protocol); },
       SCARD_E_INVALID_VALUE},
      {"BeginTransaction, ended connection", [&] { return SCardBeginTransaction(ended); }, SCARD_E_INVALID_HANDLE},
      {"EndTransaction, ended connection", [&] { return SCardEndTransaction(ended, SCARD_LEAVE_CARD); },
       SCARD_E_INVALID_HANDLE},
      {"BeginTransaction, live", [&] { return SCardBeginTransaction(live); }, SCARD_S_SUCCESS},
      {"EndTransaction, live", [&] { return SCardEndTransaction(live, SCARD_LEAVE_CARD); }, SCARD_S_SUCCESS},
      {"Status, live", [&] { return SCardStatus(live, nullptr, nullptr, &state, nullptr, nullptr, nullptr); },
       SCARD_S_SUCCESS},
      {"Disconnect, 0 (no connection)", [&] { return SCardDisconnect(0, SCARD_LEAVE_CARD); }, SCARD_S_SUCCESS},
  };
  // Each case's name is streamed with the check, so a failure names the call.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  // `card` starts at 0, and the connect refused for a released context must leave it untouched.
  EXPECT_EQ(card, 0) << "a connect refused for its context opens nothing";
  EXPECT_EQ(SCardReleaseContext(other), SCARD_S_SUCCESS);
  // Frees the descriptor number held open since the disconnect of `ended`.
  close(placeholder);
}

TEST_F(LinuxNames, ReconnectActsOnTheCardByItsInitialization) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  struct Case {
    const char* name;
    DWORD shareMode;
    DWORD initialization;
    long powerOffs;
    long powerOns;
    DWORD protocol;
  };
  // All cases act on one handle in order, so each starts from the share mode the previous case
  // left. "turned direct" still reports T1 because the card was powered under a shared connection;
  // "direct already" reports UNDEFINED because the connection was direct before.
  const Case cases[] = {
      {"leave a powered card", SCARD_SHARE_SHARED, SCARD_LEAVE_CARD, 0, 0, SCARD_PROTOCOL_T1},
      {"reset", SCARD_SHARE_SHARED, SCARD_RESET_CARD, 0, 1, SCARD_PROTOCOL_T1},
      {"unpower: down and up again", SCARD_SHARE_SHARED, SCARD_UNPOWER_CARD, 1, 1, SCARD_PROTOCOL_T1},
      {"exclusive, leave", SCARD_SHARE_EXCLUSIVE, SCARD_LEAVE_CARD, 0, 0, SCARD_PROTOCOL_T1},
      {"turned direct: the powered card's protocol stays", SCARD_SHARE_DIRECT, SCARD_LEAVE_CARD, 0, 0,
       SCARD_PROTOCOL_T1},
      {"direct already, leave", SCARD_SHARE_DIRECT, SCARD_LEAVE_CARD, 0, 0, SCARD_PROTOCOL_UNDEFINED},
      {"direct, reset", SCARD_SHARE_DIRECT, SCARD_RESET_CARD, 0, 1, SCARD_PROTOCOL_UNDEFINED},
      {"shared again", SCARD_SHARE_SHARED, SCARD_LEAVE_CARD, 0, 0, SCARD_PROTOCOL_T1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0xAA is a sentinel that no expected protocol equals, so each case also checks that the
    // protocol was written.
    DWORD protocol = 0xAA;
    LONG result = SCARD_F_UNKNOWN_ERROR;
    // Only the frames this reconnect caused are counted, not those of earlier cases.
    const auto types = FrameTypesDuring([&] {
      result = SCardReconnect(card, c.shareMode, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, c.initialization, &protocol);
    });
    EXPECT_EQ(result, SCARD_S_SUCCESS);
    EXPECT_EQ(protocol, c.protocol);
    // Unpower expects one power-off and then one power-on; reset expects a power-on with no
    // power-off; leave expects neither.
    EXPECT_EQ(CountOf(types, kPowerOffFrame), c.powerOffs);
    EXPECT_EQ(CountOf(types, kPowerOnFrame), c.powerOns);
    // Every initialization must leave the card powered after the reconnect, including unpower.
    EXPECT_TRUE(reader().CardPowered());
  }
  // A card powered down under a card-holding connection is powered again.
  const std::uint32_t powerDown = 0;
  DWORD returned = 0;
  // With a four-byte zero input, this control call must leave the card unpowered, as the next
  // assertion requires.
  ASSERT_EQ(SCardControl(card, 0x00310004, &powerDown, sizeof powerDown, nullptr, 0, &returned), SCARD_S_SUCCESS);
  ASSERT_FALSE(reader().CardPowered());
  DWORD protocol = 0;
  // A LEAVE_CARD reconnect must still power a card found unpowered, unlike the leave case above,
  // where the card was already powered.
  ASSERT_EQ(SCardReconnect(card, SCARD_SHARE_SHARED, 3, SCARD_LEAVE_CARD, &protocol), SCARD_S_SUCCESS);
  EXPECT_TRUE(reader().CardPowered());
  EXPECT_EQ(protocol, DWORD{SCARD_PROTOCOL_T1});
  Bytes answer;
  // A successful transmit shows the card answers again after being powered up by the reconnect.
  EXPECT_EQ(Transmit(card, kGetChallenge, answer), SCARD_S_SUCCESS);
  EXPECT_EQ(answer.size(), 10u);
}

TEST_F(LinuxNames, ReconnectWithoutACardFailsAndKeepsTheConnection) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  reader().RemoveCard();
  DWORD protocol = 0xAA;
  // With no card present, even a reset reconnect fails with SCARD_E_NO_SMARTCARD. The handle stays
  // usable, as the successful reconnect after insertion shows.
  EXPECT_EQ(SCardReconnect(card, SCARD_SHARE_SHARED, 3, SCARD_RESET_CARD, &protocol), SCARD_E_NO_SMARTCARD);
  // The sentinel must survive the failed reconnect.
  EXPECT_EQ(protocol, 0xAAu) << "not written";
  reader().InsertCard();
  EXPECT_EQ(SCardReconnect(card, SCARD_SHARE_SHARED, 3, SCARD_LEAVE_CARD, &protocol), SCARD_S_SUCCESS);
  EXPECT_EQ(protocol, DWORD{SCARD_PROTOCOL_T1});
}

TEST_F(LinuxNames, DisconnectLeavesResetsOrPowersDownTheCard) {
  StartReader();
  struct Case {
    const char* name;
    DWORD disposition;
    long powerOffs;
    long powerOns;
    bool poweredAfter;
  };
  // Each case opens a new connection, so each starts with the card as the previous disconnect left
  // it. The connect before the eject case lies outside FrameTypesDuring, so any power-up it
  // performs after the unpower case is not counted.
  const Case cases[] = {
      {"leave", SCARD_LEAVE_CARD, 0, 0, true},
      {"reset", SCARD_RESET_CARD, 0, 1, true},
      {"unpower", SCARD_UNPOWER_CARD, 1, 0, false},
      {"eject: a serial reader cannot, the card is left", SCARD_EJECT_CARD, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    ASSERT_EQ(SCardConnect(context_, kReaderName, SCARD_SHARE_SHARED, 3, &card, &protocol), SCARD_S_SUCCESS);
    LONG result = SCARD_F_UNKNOWN_ERROR;
    // Only frames sent during the disconnect itself are counted.
    const auto types = FrameTypesDuring([&] { result = SCardDisconnect(card, c.disposition); });
    EXPECT_EQ(result, SCARD_S_SUCCESS);
    EXPECT_EQ(CountOf(types, kPowerOffFrame), c.powerOffs);
    EXPECT_EQ(CountOf(types, kPowerOnFrame), c.powerOns);
    EXPECT_EQ(reader().CardPowered(), c.poweredAfter);
  }
}

// A card pulled or swapped under a connection that holds it is reported by
// the status and the transaction until the connection reconnects, whether
// the bridge learns it from the slot monitor or from the reader's answers.
TEST_F(LinuxNames, RemovalUnderAConnectionIsReportedUntilItReconnects) {
  struct Case {
    const char* name;
    const char* monitorCard;
    bool swap;  // out and in again before the program looks
  };
  const Case cases[] = {
      {"slot monitor, removal", "1", false},
      {"no monitor, removal", "0", false},
      {"slot monitor, swap", "1", true},
      {"no monitor, swap", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts its own reader with MonitorCard set, and stops it at the end of the
    // iteration.
    StartReader({}, {{"MonitorCard", c.monitorCard}});
    const SCARDHANDLE card = ConnectPowered();
    DWORD state = 0;
    ASSERT_EQ(SCardStatus(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr), SCARD_S_SUCCESS);
    // The event counter before the removal, used at the end to check that a removal and an
    // insertion were both counted.
    const DWORD eventsBefore = state >> 16;

    reader().RemoveCard();
    if (c.swap) reader().InsertCard();
    // The change is polled for because a slot monitor may learn of it a cycle or two late. In the
    // swap case a card is back in the slot, but the connection still reports SCARD_W_REMOVED_CARD
    // for the card it held.
    EXPECT_EQ(StatusWithin(card, SCARD_W_REMOVED_CARD, state), SCARD_W_REMOVED_CARD);
    EXPECT_EQ(SCardBeginTransaction(card), SCARD_W_REMOVED_CARD);
    DWORD protocol = 0xAA;
    std::array<BYTE, 40> atr;
    // 0xEE fill, a 40-byte length and a protocol sentinel let the next checks show that a
    // removed-card status writes none of them.
    atr.fill(0xEE);
    DWORD atrLength = atr.size();
    EXPECT_EQ(SCardStatus(card, nullptr, nullptr, &state, &protocol, atr.data(), &atrLength), SCARD_W_REMOVED_CARD);
    EXPECT_EQ(protocol, 0xAAu) << "nothing written";
    EXPECT_EQ(atrLength, atr.size()) << "nothing written";

    // In removal cases the card is put back only now; swap cases already reinserted it before the
    // status checks.
    if (!c.swap) reader().InsertCard();
    // The reconnect ends the removed-card reports, so the status, transaction and transmit below
    // all succeed.
    ASSERT_EQ(SCardReconnect(card, SCARD_SHARE_SHARED, 3, SCARD_LEAVE_CARD, &protocol), SCARD_S_SUCCESS);
    EXPECT_EQ(protocol, DWORD{SCARD_PROTOCOL_T1});
    ASSERT_EQ(SCardStatus(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr), SCARD_S_SUCCESS);
    // Masked to the flags: the reconnected card must be present, powered and in a specific
    // protocol.
    EXPECT_EQ(state & kStateBits, DWORD{SCARD_PRESENT | SCARD_POWERED | SCARD_SPECIFIC});
    // At least 2 rather than exactly 2, since the comparison is made only with the count seen
    // before the removal.
    EXPECT_GE(state >> 16, eventsBefore + 2) << "a removal and an insertion counted";
    EXPECT_EQ(SCardBeginTransaction(card), SCARD_S_SUCCESS);
    EXPECT_EQ(SCardEndTransaction(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    Bytes answer;
    EXPECT_EQ(Transmit(card, kGetChallenge, answer), SCARD_S_SUCCESS);
    EXPECT_EQ(SCardDisconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    // The handle was disconnected explicitly just above, so connected_ is emptied before this
    // case's reader stops.
    connected_.clear();
    reader().Stop();
  }
}

// A direct connection talks to the reader, not to a card: it is told the
// slot's state, never that its card went.
TEST_F(LinuxNames, DirectConnectionFollowsTheSlotWithoutRemovalReports) {
  StartReader({}, {{"MonitorCard", "1"}});
  SCARDHANDLE card = 0;
  DWORD protocol = 0xAA;
  // A direct connection negotiates no protocol, so UNDEFINED is expected.
  ASSERT_EQ(Connect(SCARD_SHARE_DIRECT, card, protocol), SCARD_S_SUCCESS);
  EXPECT_EQ(protocol, DWORD{SCARD_PROTOCOL_UNDEFINED});
  const std::uint32_t coldReset = 1;
  std::array<BYTE, 64> out{};
  DWORD returned = 0;
  // With input 1, the first step expects a powered card with a 15-byte ATR afterwards, so this
  // control call is what powers the card.
  ASSERT_EQ(SCardControl(card, 0x00310004, &coldReset, sizeof coldReset, out.data(), out.size(), &returned),
            SCARD_S_SUCCESS);

  struct Step {
    const char* name;
    std::function<void()> act;
    DWORD bits;
    bool atr;
  };
  // Steps run in order on the one direct handle. Each act changes the slot, and the loop then
  // polls until the flags match.
  const Step steps[] = {
      {"powered by the control code", [] {}, SCARD_PRESENT | SCARD_POWERED | SCARD_SPECIFIC, true},
      {"removed", [&] { reader().RemoveCard(); }, SCARD_ABSENT, false},
      {"inserted, not powered", [&] { reader().InsertCard(); }, SCARD_PRESENT, false},
  };
  DWORD lastEvents = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    DWORD state = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      ASSERT_EQ(SCardStatus(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr), SCARD_S_SUCCESS);
      // Only the flag bits are compared; the counter varies.
      if ((state & kStateBits) == step.bits) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(state & kStateBits, step.bits);
    // The counter is kept across steps and must never drop between looks.
    EXPECT_GE(state >> 16, lastEvents) << "the counter only steps forward";
    lastEvents = state >> 16;
    std::array<BYTE, 40> atr;
    atr.fill(0xEE);
    DWORD atrLength = atr.size();
    DWORD cardProtocol = 0xAA;
    // This second status call reads the ATR and protocol. Every status on the direct handle
    // succeeds, even with the card removed.
    ASSERT_EQ(SCardStatus(card, nullptr, nullptr, &state, &cardProtocol, atr.data(), &atrLength), SCARD_S_SUCCESS);
    if (step.atr) {
      EXPECT_EQ(atrLength, 15u);
      EXPECT_EQ(atr[0], 0x3B);
      EXPECT_EQ(cardProtocol, DWORD{SCARD_PROTOCOL_T1});
    } else {
      // Without a powered card the length is still written, as 0, over the 40 set before the call.
      EXPECT_EQ(atrLength, 0u) << "written, 0 without a powered card";
      EXPECT_EQ(cardProtocol, DWORD{SCARD_PROTOCOL_UNDEFINED}) << "written";
    }
    // The A name keeps its own words.
    DWORD stateA = 0;
    EXPECT_EQ(SCardStatusA(card, nullptr, nullptr, &stateA, nullptr, nullptr, nullptr), SCARD_S_SUCCESS);
    // Every bit above the low 16 must be clear in the A name's state.
    EXPECT_EQ(stateA & ~kStateBits, 0u) << "no event counter in the A name";
  }
  // At least 2, for the removal step and the insertion step.
  EXPECT_GE(lastEvents, 2u);
}

TEST_F(LinuxNames, ReaderGroupsListTheDefaultGroup) {
  // "SCard$DefaultReaders" is 20 characters. The explicit \0 plus the literal's own terminator
  // make 22 bytes: the name, its terminator and the list's terminator.
  const std::string groups("SCard$DefaultReaders\0", 22);
  DWORD length = 0;
  // A null buffer is a size query: it succeeds and reports the 22 bytes needed.
  ASSERT_EQ(SCardListReaderGroups(context_, nullptr, &length), SCARD_S_SUCCESS);
  EXPECT_EQ(length, 22u);

  std::array<char, 32> buffer;
  buffer.fill('#');
  // A 32-byte buffer leaves room to spare; the '#' fill shows what is written.
  length = buffer.size();
  ASSERT_EQ(SCardListReaderGroups(context_, buffer.data(), &length), SCARD_S_SUCCESS);
  EXPECT_EQ(length, 22u);
  EXPECT_EQ(std::string(buffer.data(), length), groups);
  // Byte 22 keeps its '#', so nothing is written past the 22 reported.
  EXPECT_EQ(buffer[22], '#');

  buffer.fill('#');
  // One byte short: the call fails with SCARD_E_INSUFFICIENT_BUFFER, still reports 22 needed and
  // leaves the buffer untouched.
  length = 21;
  EXPECT_EQ(SCardListReaderGroups(context_, buffer.data(), &length), SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 22u);
  EXPECT_EQ(buffer[0], '#') << "nothing written";

  char* block = nullptr;
  // With SCARD_AUTOALLOCATE the buffer argument is the address of a pointer that receives a new
  // block. That block must be given back with SCardFreeMemory.
  length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(SCardListReaderGroups(context_, reinterpret_cast<LPSTR>(&block), &length), SCARD_S_SUCCESS);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, length), groups);
  EXPECT_EQ(SCardFreeMemory(context_, block), SCARD_S_SUCCESS);

  // A null length pointer is refused even when the buffer is null.
  EXPECT_EQ(SCardListReaderGroups(context_, nullptr, nullptr), SCARD_E_INVALID_PARAMETER);
  // The A and W names keep theirs.
  length = 0;
  // The A and W names answer SCARD_E_UNEXPECTED and leave the length at 0.
  EXPECT_EQ(SCardListReaderGroupsA(context_, nullptr, &length), SCARD_E_UNEXPECTED);
  EXPECT_EQ(SCardListReaderGroupsW(context_, nullptr, &length), SCARD_E_UNEXPECTED);
  EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace bridge_tests
