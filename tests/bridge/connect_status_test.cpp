// Connect, disconnect and status against the emulated reader.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "bridge_names.h"
#include "emulated_reader.h"
#include "tests/bridge_core/scripted_reader.h"

namespace bridge_tests {
namespace {

// The ATR the emulated T=0 processor card answers its power-on with, twelve bytes; the status
// tests compare it byte for byte.
const Bytes kAtrT0 = FromHex("3B 68 00 00 80 31 80 65 B0 83 01 04");

// fcntl with F_GETFD returns -1 for a number that is not an open descriptor, which tells whether a
// card handle's port is still open.
bool DescriptorOpen(int descriptor) {
  return fcntl(descriptor, F_GETFD) != -1;
}

// Reads the whole file. A file that does not exist gives an empty text, so the line checks fail
// instead of the test crashing.
std::string FileText(const char* name) {
  std::ifstream file(name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

using ConnectTest = EmulatedReader;

TEST_F(ConnectTest, PowersTheCardAndReportsItsProtocol) {
  struct Case {
    emulator::CardKind card;
    DWORD protocol;
  };
  // Each round starts its own reader with that card and stops it before the next round starts.
  for (const Case& c : {Case{emulator::CardKind::kProcessorT0, SCARD_PROTOCOL_T0},
                        Case{emulator::CardKind::kProcessorT1, SCARD_PROTOCOL_T1}}) {
    emulator::Options options;
    options.card = c.card;
    StartReader(options);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    ASSERT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_S_SUCCESS);
    // The handle is the port's descriptor, so it sits above the three standard streams 0 to 2.
    EXPECT_GE(card, 3) << "the card handle is the port's descriptor, never 0";
    EXPECT_TRUE(DescriptorOpen(static_cast<int>(card)));
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_TRUE(reader().CardPowered());
    EXPECT_EQ(SCardDisconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    // The handle is already closed by the disconnect above, so it is taken out of connected_.
    connected_.clear();
    reader().Stop();
  }
}

TEST_F(ConnectTest, NamesOfEveryStringType) {
  StartReader();
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  // Opened and closed through the A spelling first, then reopened through the UTF-16 spelling of
  // the same 35-character name.
  ASSERT_EQ(SCardConnectA(context_, kReaderName, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card, &protocol),
            SCARD_S_SUCCESS);
  EXPECT_EQ(SCardDisconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
  card = 0;
  ASSERT_EQ(SCardConnectW(context_, u"RS232_MODE Orvex SmartCard Reader 0", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                          &card, &protocol),
            SCARD_S_SUCCESS);
  EXPECT_EQ(protocol, DWORD{SCARD_PROTOCOL_T1});
  EXPECT_EQ(SCardDisconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
}

TEST_F(ConnectTest, DirectModeLeavesTheCardUnpowered) {
  StartReader();
  ForgetCard();
  SCARDHANDLE card = 0;
  // 0xAA marks the protocol as unwritten, so the check below can tell whether the A spelling
  // touched it.
  DWORD protocol = 0xAA;
  ASSERT_EQ(SCardConnectA(context_, kReaderName, SCARD_SHARE_DIRECT, 0, &card, &protocol), SCARD_S_SUCCESS);
  connected_.push_back(card);
  EXPECT_EQ(protocol, 0xAAu) << "not written by the A name";
  EXPECT_FALSE(reader().CardPowered());
  SCARDHANDLE linuxCard = 0;
  ASSERT_EQ(Connect(SCARD_SHARE_DIRECT, linuxCard, protocol), SCARD_S_SUCCESS);
  EXPECT_EQ(protocol, DWORD{SCARD_PROTOCOL_UNDEFINED}) << "written by the Linux name";
  EXPECT_FALSE(reader().CardPowered());
  Bytes answer;
  // Neither direct connect powered the card, so there is no ATR and an exchange on the first
  // handle finds no card.
  EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_E_NO_SMARTCARD);
}

TEST_F(ConnectTest, FailuresLeaveTheirHandles) {
  StartReader();
  reader().RemoveCard();
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  EXPECT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_E_NO_SMARTCARD);
  EXPECT_EQ(card, 0);

  // Points the settings at a port path that does not exist, so the open itself fails. The card
  // variable still holds the 0 left by the failure above.
  WriteSettings("/dev/vorelink-no-such-port", {{"TimeOut", kTestTimeOut}});
  EXPECT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_F_INTERNAL_ERROR);
  // Only a failed open leaves -1; a failure after the open leaves 0, as the set-up cases below
  // show.
  EXPECT_EQ(card, -1) << "INVALID_HANDLE_VALUE";
  EXPECT_EQ(SCardConnect(context_, kReaderName, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, nullptr, &protocol),
            SCARD_E_INVALID_PARAMETER);
}

// Counts the entries under /proc/self/fd. The iterator's own descriptor is counted too, but it is
// present in every count, so before and after compare fairly.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// A set-up that fails after the open closes the port and leaves the handle 0:
// the line set-up and the reader's speed switch with SCARD_F_INTERNAL_ERROR,
// the final host speed with its own code, a reader left at another speed
// than the host's with the failed power-on's SCARD_E_NO_SMARTCARD.
TEST_F(ConnectTest, SetUpFailuresCloseThePort) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> setting;
    int droppedAnswers;
    LONG result;
  };
  const Case cases[] = {
      {"reader silent at the first speed switch", {}, 3, SCARD_F_INTERNAL_ERROR},
      {"a host speed the line does not know", {{"BaudRate", "12345"}}, 0, 87},
      {"reader switched to 9600, host left at 38400", {{"bBaudSel", "1"}}, 0, SCARD_E_NO_SMARTCARD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartReader({}, c.setting);
    // A count of 0 leaves every answer in place, for the cases whose failure comes from the
    // settings alone.
    reader().DropNextAnswer(c.droppedAnswers);
    const std::size_t before = OpenDescriptors();
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    EXPECT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), c.result);
    EXPECT_EQ(card, 0);
    // A port left open by a failed set-up would show here as one more entry than before.
    EXPECT_EQ(OpenDescriptors(), before) << "the port is closed";
    reader().Stop();
  }
}

// The handle a connect leaves when the port does not open (-1) reaches the
// reader routines, which refuse it with 6 (a bad port handle) without
// touching any descriptor; a power-on on it fails like any other.
TEST_F(ConnectTest, HandleOfAFailedOpenGetsTheLinksCode) {
  StartReader();
  // A powered connect and then a disconnect, so an ATR from it is in place before the failing
  // connect below.
  const SCARDHANDLE powered = ConnectPowered();
  ASSERT_EQ(SCardDisconnect(powered, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
  connected_.clear();

  WriteSettings("/dev/vorelink-no-such-port", {{"TimeOut", kTestTimeOut}});
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  ASSERT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_F_INTERNAL_ERROR);
  ASSERT_EQ(card, -1);

  const Bytes command = FromHex("00 84 00 00 08");
  // Prefilled with 0xEE and given 32 bytes of room, so the check can see the length come back as
  // 0.
  Bytes answer(32, 0xEE);
  DWORD length = answer.size();
  EXPECT_EQ(SCardTransmit(card, SCARD_PCI_T1, command.data(), command.size(), nullptr, answer.data(), &length), 6)
      << "the ATR of the earlier connect is still held, so the exchange runs";
  EXPECT_EQ(length, 0u);

  std::array<BYTE, 64> out{};
  DWORD returned = 99;
  const Bytes request = {0x40, 0xA0, 0, 0, 0, 0, 9, 0};
  // 0x003136B0 is the value the control tests name kEscape. The returned count starts at 99 so
  // that its reset to 0 shows.
  EXPECT_EQ(SCardControl(card, 0x003136B0, request.data(), request.size(), out.data(), out.size(), &returned), 6);
  EXPECT_EQ(returned, 0u);

  const std::uint32_t coldReset = 1;
  // The same values the control tests name kPower and kColdReset. The power-on is attempted on the
  // bad handle and fails for want of a card.
  EXPECT_EQ(SCardControl(card, 0x00310004, &coldReset, 4, out.data(), out.size(), &returned), SCARD_E_NO_SMARTCARD);
  DWORD state = 0;
  // The A spelling of status still answers on -1, while the plain status and the disconnect below
  // refuse it.
  EXPECT_EQ(SCardStatusA(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr), SCARD_S_SUCCESS);
  EXPECT_EQ(state, DWORD{SCARD_ABSENT}) << "a failed power-on leaves the card state absent";
  EXPECT_EQ(Transmit(card, command, answer), SCARD_E_NO_SMARTCARD) << "and the ATR state cleared";
  EXPECT_EQ(SCardStatus(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr), SCARD_E_INVALID_HANDLE)
      << "no connection";
  EXPECT_EQ(SCardDisconnect(card, SCARD_LEAVE_CARD), SCARD_E_INVALID_HANDLE) << "no connection";
  EXPECT_EQ(SCardDisconnect(0, SCARD_LEAVE_CARD), SCARD_S_SUCCESS) << "the handle 0 only clears flags";
}

TEST_F(ConnectTest, ClosesOnlyItsOwnEarlierHandle) {
  StartReader();
  // A caller's variable holding some other descriptor of the process.
  const int foreign = open("/dev/null", O_RDONLY);
  ASSERT_GE(foreign, 3);
  // The descriptor is handed to Connect as if it were an earlier handle. The bridge leaves it
  // open, returns a new descriptor, and afterwards refuses the old one as a card handle.
  SCARDHANDLE card = foreign;
  DWORD protocol = 0;
  ASSERT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_S_SUCCESS);
  EXPECT_TRUE(DescriptorOpen(foreign)) << "a descriptor the bridge did not open stays open";
  EXPECT_NE(card, foreign);
  Bytes answer;
  EXPECT_EQ(Transmit(foreign, FromHex("00 84 00 00 08"), answer), SCARD_E_INVALID_HANDLE);
  EXPECT_EQ(SCardDisconnect(foreign, SCARD_LEAVE_CARD), SCARD_E_INVALID_HANDLE);
  EXPECT_TRUE(DescriptorOpen(foreign));
  // Closed before the next connect, so the test does not keep it.
  close(foreign);

  // The handle of the earlier connect, handed back, is replaced.
  SCARDHANDLE again = card;
  // Hands back the bridge's own earlier handle. The connect succeeds, and the handle it writes in
  // its place carries an exchange.
  ASSERT_EQ(Connect(SCARD_SHARE_SHARED, again, protocol), SCARD_S_SUCCESS);
  EXPECT_EQ(Transmit(again, FromHex("00 84 00 00 08"), answer), SCARD_S_SUCCESS);
}

TEST_F(ConnectTest, SwitchesSpeedsAndSavesTheSettings) {
  // The host line and the reader's speed selection are both set to 9600; the set-up cases show
  // bBaudSel 1 as the reader's 9600 choice.
  StartReader({}, {{"BaudRate", "9600"}, {"bBaudSel", "1"}});
  const SCARDHANDLE card = ConnectPowered();
  EXPECT_EQ(reader().ReaderSpeed(), 9600u);
  EXPECT_EQ(reader().HostSpeed(), 9600u);
  Bytes answer;
  EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_S_SUCCESS);
  // Ten bytes: eight data bytes, then the two status bytes. The control tests show 0x90 at offset
  // 8 of the same answer.
  EXPECT_EQ(answer.size(), 10u);
  const std::string saved = FileText("VORELINK.INI");
  // The connect writes the settings it used back to VORELINK.INI in the working directory, one
  // key=value line each.
  for (const char* line : {"ComNumber=1", "BaudRate=9600", "bBaudSel=1", "MonitorCard=0", "TimeOut=300"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
  }
  EXPECT_EQ(SCardDisconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
  connected_.clear();
  // Disconnect puts the reader back at 38400, so a later connect does not inherit this test's
  // speeds.
  EXPECT_EQ(reader().ReaderSpeed(), 38400u) << "the next connect finds the reader at 38400";
}

TEST_F(ConnectTest, DisconnectTurnsNotificationsOff) {
  // MonitorCard=1 makes the connect turn on the reader's card notifications.
  StartReader({}, {{"MonitorCard", "1"}});
  const SCARDHANDLE card = ConnectPowered();
  EXPECT_TRUE(reader().MonitorOn());
  EXPECT_EQ(SCardDisconnect(card, SCARD_UNPOWER_CARD), SCARD_S_SUCCESS);
  connected_.clear();
  EXPECT_FALSE(reader().MonitorOn());
  // Disconnect also closes the port descriptor that served as the handle.
  EXPECT_FALSE(DescriptorOpen(static_cast<int>(card)));
  // With nothing open, a disconnect on 0 still succeeds.
  EXPECT_EQ(SCardDisconnect(0, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
}

using StatusTest = EmulatedReader;

TEST_F(StatusTest, ReportsThePoweredCard) {
  emulator::Options options;
  options.card = emulator::CardKind::kProcessorT0;
  StartReader(options);
  const SCARDHANDLE card = ConnectPowered();
  std::array<char, 64> name{};
  DWORD nameLength = name.size();
  DWORD state = 0;
  DWORD protocol = 0;
  std::array<BYTE, 40> atr{};
  DWORD atrLength = atr.size();
  ASSERT_EQ(SCardStatus(card, name.data(), &nameLength, &state, &protocol, atr.data(), &atrLength), SCARD_S_SUCCESS);
  EXPECT_STREQ(name.data(), kReaderName);
  // 36 is the 35 characters of the reader name plus its terminating zero.
  EXPECT_EQ(nameLength, 36u);
  // The low 16 bits hold the state flags. The high 16 bits hold an event counter, at least 1 once
  // a card has been seen.
  EXPECT_EQ(state & 0xFFFF, DWORD{SCARD_PRESENT | SCARD_POWERED | SCARD_SPECIFIC}) << "pcsc-lite's bits";
  EXPECT_GE(state >> 16, 1u) << "the event counter counted the card";
  EXPECT_EQ(protocol, DWORD{SCARD_PROTOCOL_T0});
  EXPECT_EQ(Bytes(atr.begin(), atr.begin() + atrLength), kAtrT0);
  // The A spelling reports one state flag and no counter, here SCARD_POWERED.
  EXPECT_EQ(SCardStatusA(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr), SCARD_S_SUCCESS);
  EXPECT_EQ(state, DWORD{SCARD_POWERED});
}

TEST_F(StatusTest, HonoursTheCallersBuffers) {
  emulator::Options options;
  options.card = emulator::CardKind::kProcessorT0;
  StartReader(options);
  ConnectPowered();
  struct Case {
    const char* what;
    bool nameBuffer;
    DWORD nameCapacity;
    bool atrBuffer;
    DWORD atrCapacity;
    LONG result;
    DWORD nameLength;
    DWORD atrLength;
    bool nameWritten;
    bool atrWritten;
  };
  // A short buffer fails only its own output: a name one short still lets the ATR be written, and
  // the reverse. Lengths always come back as the sizes needed, 36 and 12, and a null buffer turns
  // any length into a size query.
  const Case cases[] = {
      {"both fit", true, 36, true, 12, SCARD_S_SUCCESS, 36, 12, true, true},
      {"name one short", true, 35, true, 12, SCARD_E_INSUFFICIENT_BUFFER, 36, 12, false, true},
      {"ATR one short", true, 36, true, 11, SCARD_E_INSUFFICIENT_BUFFER, 36, 12, true, false},
      {"size queries", false, 0, false, 0, SCARD_S_SUCCESS, 36, 12, false, false},
      {"size queries with odd lengths", false, 1, false, 99, SCARD_S_SUCCESS, 36, 12, false, false},
  };
  for (const Case& c : cases) {
    std::array<char, 48> name;
    name.fill('#');
    std::array<BYTE, 48> atr;
    atr.fill(0xEE);
    DWORD nameLength = c.nameCapacity;
    DWORD atrLength = c.atrCapacity;
    DWORD state = 0;
    DWORD protocol = 0;
    // Handle 1 is passed rather than a connect's handle, and the A spelling still reports the card
    // that ConnectPowered powered.
    EXPECT_EQ(SCardStatusA(1, c.nameBuffer ? name.data() : nullptr, &nameLength, &state, &protocol,
                           c.atrBuffer ? atr.data() : nullptr, &atrLength),
              c.result)
        << c.what;
    EXPECT_EQ(nameLength, c.nameLength) << c.what;
    EXPECT_EQ(atrLength, c.atrLength) << c.what;
    EXPECT_EQ(name[0], c.nameWritten ? 'R' : '#') << c.what;
    // Position 36 is one past the terminated name, so it stays untouched even when the name is
    // written.
    EXPECT_EQ(name[36], '#') << c.what;
    EXPECT_EQ(atr[0], c.atrWritten ? 0x3B : 0xEE) << c.what;
    EXPECT_EQ(atr[12], 0xEE) << c.what;
    EXPECT_EQ(state, DWORD{SCARD_POWERED}) << c.what;
  }

  char* nameBlock = nullptr;
  BYTE* atrBlock = nullptr;
  // SCARD_AUTOALLOCATE asks the bridge to allocate each block and store its address through the
  // pointer passed as the buffer. Both blocks go back through SCardFreeMemory.
  DWORD nameLength = SCARD_AUTOALLOCATE;
  DWORD atrLength = SCARD_AUTOALLOCATE;
  ASSERT_EQ(SCardStatusA(1, reinterpret_cast<LPSTR>(&nameBlock), &nameLength, nullptr, nullptr,
                         reinterpret_cast<LPBYTE>(&atrBlock), &atrLength),
            SCARD_S_SUCCESS);
  ASSERT_NE(nameBlock, nullptr);
  ASSERT_NE(atrBlock, nullptr);
  EXPECT_STREQ(nameBlock, kReaderName);
  EXPECT_EQ(Bytes(atrBlock, atrBlock + atrLength), kAtrT0);
  SCardFreeMemory(context_, nameBlock);
  SCardFreeMemory(context_, atrBlock);
}

TEST_F(StatusTest, AbsentAfterAFailedPowerOn) {
  StartReader();
  reader().RemoveCard();
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  // The connect fails for want of a card, yet the handle 0 it leaves is still used below for
  // status.
  EXPECT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_E_NO_SMARTCARD);
  DWORD state = 0;
  DWORD atrLength = 33;
  EXPECT_EQ(SCardStatusA(card, nullptr, nullptr, &state, nullptr, nullptr, &atrLength), SCARD_S_SUCCESS);
  EXPECT_EQ(state, DWORD{SCARD_ABSENT});
}

TEST_F(StatusTest, FollowsTheSlotMonitor) {
  StartReader({}, {{"MonitorCard", "1"}});
  const SCARDHANDLE card = ConnectPowered();
  // Polls status up to 100 times, 20 ms apart after the first try, about two seconds in all, and
  // stops at the wanted state. It ignores the call's result and returns the last state read, so a
  // timeout shows the state actually seen in the failure.
  const auto stateWithin = [&](DWORD wanted) {
    DWORD state = 0;
    for (int i = 0; i < 100 && state != wanted; ++i) {
      if (i > 0) usleep(20000);
      SCardStatusA(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr);
    }
    return state;
  };
  // With monitoring on, the removal reaches the bridge without a new connect, and an exchange then
  // fails.
  reader().RemoveCard();
  EXPECT_EQ(stateWithin(SCARD_ABSENT), DWORD{SCARD_ABSENT});
  Bytes answer;
  EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_E_NO_SMARTCARD);

  // A new card has no ATR until it is powered.
  reader().InsertCard();
  EXPECT_EQ(stateWithin(SCARD_PRESENT), DWORD{SCARD_PRESENT});
  std::array<BYTE, 40> atr;
  atr.fill(0xEE);
  DWORD atrLength = atr.size();
  // 0xAA and an ATR buffer of 0xEE at full length show below that neither the protocol nor the ATR
  // is written for the unpowered card.
  DWORD protocol = 0xAA;
  DWORD state = 0;
  EXPECT_EQ(SCardStatusA(card, nullptr, nullptr, &state, &protocol, atr.data(), &atrLength), SCARD_S_SUCCESS);
  EXPECT_EQ(state, DWORD{SCARD_PRESENT});
  EXPECT_EQ(atrLength, atr.size()) << "not written";
  EXPECT_EQ(atr[0], 0xEE);
  EXPECT_EQ(protocol, 0xAAu);
  EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_E_NO_SMARTCARD);
}

// A reader whose card answers its power-on with a single byte: the card is
// present but not counted as powered, and its one byte is reported.
TEST(StatusOneByteAtr, PresentWithTheOneByteCopied) {
  ScratchFolder folder;
  using bridge::testing::ScriptedReader;
  // Answers each request by its first byte and echoes its sequence number. Any request other than
  // power-on, parameters and speed gets the monitor escape's answer.
  ScriptedReader scripted([](const Bytes& request) -> Bytes {
    const std::uint8_t seq = ScriptedReader::Seq(request);
    switch (request[0]) {
      case 0x62:  // power on
        // A power-on answer whose data is the single byte 0x3B.
        return ScriptedReader::Answer(0x80, seq, 0, 0, 0, {0x3B});
      case 0x6C:  // get parameters: T=0
        return ScriptedReader::Answer(0x82, seq, 0, 0, 0, {0x11, 0x00, 0x00, 0x0A, 0x00});
      case 0x66:  // set speed
        return ScriptedReader::Answer(0x86, seq, 0, 0, 0);
      default:  // the monitor escape
        return ScriptedReader::Answer(0x83, seq, 0, 0, 0);
    }
  });
  ASSERT_TRUE(scripted.ok());
  // Points the bridge at the scripted port. The context is established by hand because this test
  // does not use the fixture.
  WriteSettings(scripted.path(), {{"TimeOut", kTestTimeOut}});
  SCARDCONTEXT context = 0;
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  ASSERT_EQ(SCardConnect(context, kReaderName, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, &card, &protocol),
            SCARD_S_SUCCESS);
  EXPECT_EQ(protocol, DWORD{SCARD_PROTOCOL_T0});
  std::array<BYTE, 8> atr;
  atr.fill(0xEE);
  DWORD atrLength = atr.size();
  DWORD state = 0;
  EXPECT_EQ(SCardStatusA(card, nullptr, nullptr, &state, &protocol, atr.data(), &atrLength), SCARD_S_SUCCESS);
  // Only the first buffer byte is written and the length becomes 1; the next byte keeps its 0xEE.
  EXPECT_EQ(state, DWORD{SCARD_PRESENT});
  EXPECT_EQ(atrLength, 1u);
  EXPECT_EQ(atr[0], 0x3B);
  EXPECT_EQ(atr[1], 0xEE);
  EXPECT_EQ(SCardDisconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
  SCardReleaseContext(context);
}

}  // namespace
}  // namespace bridge_tests
