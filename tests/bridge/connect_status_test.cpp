// Connect, disconnect and status against the emulated reader.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>

#include "bridge_names.h"
#include "emulated_reader.h"

namespace bridge_tests {
namespace {

const Bytes kAtrT0 = FromHex("3B 68 00 00 80 31 80 65 B0 83 01 04");

bool DescriptorOpen(int descriptor) {
  return fcntl(descriptor, F_GETFD) != -1;
}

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
  for (const Case& c : {Case{emulator::CardKind::kProcessorT0, SCARD_PROTOCOL_T0},
                        Case{emulator::CardKind::kProcessorT1, SCARD_PROTOCOL_T1}}) {
    emulator::Options options;
    options.card = c.card;
    StartReader(options);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    ASSERT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_S_SUCCESS);
    EXPECT_GE(card, 3) << "the card handle is the port's descriptor, never 0";
    EXPECT_TRUE(DescriptorOpen(static_cast<int>(card)));
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_TRUE(reader().CardPowered());
    EXPECT_EQ(SCardDisconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    connected_.clear();
    reader().Stop();
  }
}

TEST_F(ConnectTest, NamesOfEveryStringType) {
  StartReader();
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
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
  DWORD protocol = 0xAA;
  ASSERT_EQ(Connect(SCARD_SHARE_DIRECT, card, protocol), SCARD_S_SUCCESS);
  EXPECT_EQ(protocol, 0xAAu) << "not written";
  EXPECT_FALSE(reader().CardPowered());
  Bytes answer;
  EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_E_NO_SMARTCARD);
}

TEST_F(ConnectTest, FailuresLeaveTheirHandles) {
  StartReader();
  reader().RemoveCard();
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  EXPECT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_E_NO_SMARTCARD);
  EXPECT_EQ(card, 0);

  WriteSettings("/dev/vorelink-no-such-port", {{"TimeOut", kTestTimeOut}});
  EXPECT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_F_INTERNAL_ERROR);
  EXPECT_EQ(card, -1) << "INVALID_HANDLE_VALUE";
  EXPECT_EQ(SCardConnect(context_, kReaderName, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, nullptr, &protocol),
            SCARD_E_INVALID_PARAMETER);
}

TEST_F(ConnectTest, ClosesOnlyItsOwnEarlierHandle) {
  StartReader();
  // A caller's variable holding some other descriptor of the process.
  const int foreign = open("/dev/null", O_RDONLY);
  ASSERT_GE(foreign, 3);
  SCARDHANDLE card = foreign;
  DWORD protocol = 0;
  ASSERT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_S_SUCCESS);
  EXPECT_TRUE(DescriptorOpen(foreign)) << "a descriptor the bridge did not open stays open";
  EXPECT_NE(card, foreign);
  Bytes answer;
  EXPECT_EQ(Transmit(foreign, FromHex("00 84 00 00 08"), answer), SCARD_E_INVALID_HANDLE);
  EXPECT_EQ(SCardDisconnect(foreign, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
  EXPECT_TRUE(DescriptorOpen(foreign));
  close(foreign);

  // The handle of the earlier connect, handed back, is replaced.
  SCARDHANDLE again = card;
  ASSERT_EQ(Connect(SCARD_SHARE_SHARED, again, protocol), SCARD_S_SUCCESS);
  EXPECT_EQ(Transmit(again, FromHex("00 84 00 00 08"), answer), SCARD_S_SUCCESS);
}

TEST_F(ConnectTest, SwitchesSpeedsAndSavesTheSettings) {
  StartReader({}, {{"BaudRate", "9600"}, {"bBaudSel", "1"}});
  const SCARDHANDLE card = ConnectPowered();
  EXPECT_EQ(reader().ReaderSpeed(), 9600u);
  EXPECT_EQ(reader().HostSpeed(), 9600u);
  Bytes answer;
  EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_S_SUCCESS);
  EXPECT_EQ(answer.size(), 10u);
  const std::string saved = FileText("VORELINK.INI");
  for (const char* line : {"ComNumber=1", "BaudRate=9600", "bBaudSel=1", "MonitorCard=0", "TimeOut=300"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
  }
  EXPECT_EQ(SCardDisconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
  connected_.clear();
  EXPECT_EQ(reader().ReaderSpeed(), 38400u) << "the next connect finds the reader at 38400";
}

TEST_F(ConnectTest, DisconnectTurnsNotificationsOff) {
  StartReader({}, {{"MonitorCard", "1"}});
  const SCARDHANDLE card = ConnectPowered();
  EXPECT_TRUE(reader().MonitorOn());
  EXPECT_EQ(SCardDisconnect(card, SCARD_UNPOWER_CARD), SCARD_S_SUCCESS);
  connected_.clear();
  EXPECT_FALSE(reader().MonitorOn());
  EXPECT_FALSE(DescriptorOpen(static_cast<int>(card)));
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
  EXPECT_EQ(nameLength, 36u);
  EXPECT_EQ(state, DWORD{SCARD_POWERED});
  EXPECT_EQ(protocol, DWORD{SCARD_PROTOCOL_T0});
  EXPECT_EQ(Bytes(atr.begin(), atr.begin() + atrLength), kAtrT0);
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
    EXPECT_EQ(SCardStatus(1, c.nameBuffer ? name.data() : nullptr, &nameLength, &state, &protocol,
                          c.atrBuffer ? atr.data() : nullptr, &atrLength),
              c.result)
        << c.what;
    EXPECT_EQ(nameLength, c.nameLength) << c.what;
    EXPECT_EQ(atrLength, c.atrLength) << c.what;
    EXPECT_EQ(name[0], c.nameWritten ? 'R' : '#') << c.what;
    EXPECT_EQ(name[36], '#') << c.what;
    EXPECT_EQ(atr[0], c.atrWritten ? 0x3B : 0xEE) << c.what;
    EXPECT_EQ(atr[12], 0xEE) << c.what;
    EXPECT_EQ(state, DWORD{SCARD_POWERED}) << c.what;
  }

  char* nameBlock = nullptr;
  BYTE* atrBlock = nullptr;
  DWORD nameLength = SCARD_AUTOALLOCATE;
  DWORD atrLength = SCARD_AUTOALLOCATE;
  ASSERT_EQ(SCardStatus(1, reinterpret_cast<LPSTR>(&nameBlock), &nameLength, nullptr, nullptr,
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
  EXPECT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_E_NO_SMARTCARD);
  DWORD state = 0;
  DWORD atrLength = 33;
  EXPECT_EQ(SCardStatus(card, nullptr, nullptr, &state, nullptr, nullptr, &atrLength), SCARD_S_SUCCESS);
  EXPECT_EQ(state, DWORD{SCARD_ABSENT});
}

}  // namespace
}  // namespace bridge_tests
