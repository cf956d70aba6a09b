// PC/SC programs that are not ours, run against the bridge and the emulated
// reader: the bridge's folder on LD_LIBRARY_PATH makes them load it as their
// libpcsclite.so.1, and the current directory's VORELINK.INI leads it to the
// emulator's terminal.
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulated_reader.h"
#include "tests/support/program_run.h"

namespace bridge_tests {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Contains;
using testsupport::ProgramRun;

// Runs `argv` with the bridge first on the loader's path, feeding `input` on
// standard input (see testsupport::RunProgram).
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "") {
  return testsupport::RunProgram(argv, {{"LD_LIBRARY_PATH", VORELINK_DROP_IN_DIR}}, input);
}

class ExternalPrograms : public EmulatedReader {
 protected:
  void SetUp() override {
    EmulatedReader::SetUp();
    // The programs' own connects take the settings' default answer limit.
    StartReader({}, {{"TimeOut", "2000"}});
  }
};

TEST_F(ExternalPrograms, OpenscToolListsReadsAtrAndSendsApdus) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"opensc-tool", "-l"}, {kReaderName}},
      {{"opensc-tool", "-a"}, {"3b:88:81:31:fe:45:80:31:80:65:b0:84:01:04"}},
      {{"opensc-tool", "-s", "00 84 00 00 08"}, {"Sending: 00 84 00 00 08", "SW1=0x90, SW2=0x00"}},
      {{"opensc-tool", "-s", "00 B0 81 00 04"}, {"03 0A 11 18", "SW1=0x90, SW2=0x00"}},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(c.argv);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.finished) << c.argv[1] << " did not end:\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << c.argv[1] << ":\n" << run.output;
    for (const std::string& part : c.expected) {
      EXPECT_TRUE(Contains(run.output, part)) << c.argv[1] << " should show \"" << part << "\":\n" << run.output;
    }
  }
}

TEST_F(ExternalPrograms, ScriptorSendsApdus) {
  const ProgramRun run = RunProgram({"scriptor", "-r", kReaderName}, "00 B0 81 00 04\n00 84 00 00 08\n");
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "< 03 0A 11 18 90 00")) << run.output;
  EXPECT_TRUE(Contains(run.output, "> 00 84 00 00 08")) << run.output;
}

TEST_F(ExternalPrograms, PyscardListsConnectsAndTransmits) {
  const std::string script =
      "from smartcard.System import readers\n"
      "from smartcard.util import toHexString\n"
      "from smartcard.scard import *\n"
      "names = readers()\n"
      "print('readers', [str(r) for r in names])\n"
      "connection = names[0].createConnection()\n"
      "connection.connect()\n"
      "print('atr', toHexString(connection.getATR()))\n"
      "data, sw1, sw2 = connection.transmit([0x00, 0xB0, 0x81, 0x00, 0x04])\n"
      "print('answer', toHexString(data), '%02X %02X' % (sw1, sw2))\n"
      "print('attrib', toHexString(connection.getAttrib(SCARD_ATTR_ATR_STRING)))\n"
      "connection.disconnect()\n";
  const ProgramRun run = RunProgram({"/usr/bin/python3", "-c", script});
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const std::string part :
       {"readers ['RS232_MODE Orvex SmartCard Reader 0']", "atr 3B 88 81 31 FE 45 80 31 80 65 B0 84 01 04",
        "answer 03 0A 11 18 90 00", "attrib 3B 88 81 31 FE 45 80 31 80 65 B0 84 01 04"}) {
    EXPECT_TRUE(Contains(run.output, part)) << "\"" << part << "\" in:\n" << run.output;
  }
}

TEST_F(ExternalPrograms, PyscardReconnectsThenTransmitsAndListsGroups) {
  const std::string script =
      "from smartcard.System import readers, readergroups\n"
      "from smartcard.util import toHexString\n"
      "from smartcard.scard import SCARD_UNPOWER_CARD, SCARD_LEAVE_CARD\n"
      "print('groups', readergroups())\n"
      "connection = readers()[0].createConnection()\n"
      "connection.connect()\n"
      "for disposition in (None, SCARD_UNPOWER_CARD, SCARD_LEAVE_CARD):\n"
      "    connection.reconnect(disposition=disposition)\n"
      "    data, sw1, sw2 = connection.transmit([0x00, 0xB0, 0x81, 0x00, 0x04])\n"
      "    print('after reconnect', disposition, toHexString(data), '%02X %02X' % (sw1, sw2))\n"
      "connection.disconnect()\n";
  const ProgramRun run = RunProgram({"/usr/bin/python3", "-c", script});
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const std::string part : {"groups ['SCard$DefaultReaders']", "after reconnect None 03 0A 11 18 90 00",
                                 "after reconnect 2 03 0A 11 18 90 00", "after reconnect 0 03 0A 11 18 90 00"}) {
    EXPECT_TRUE(Contains(run.output, part)) << "\"" << part << "\" in:\n" << run.output;
  }
}

// The program polls the status of its connection, as getStatus-style calls
// do, while the card is pulled and put back: it sees the removal, and
// reconnects once the card is back.
TEST_F(ExternalPrograms, PyscardSeesARemovalUnderItsConnection) {
  const std::string script =
      "import time\n"
      "from smartcard.scard import *\n"
      "hresult, context = SCardEstablishContext(SCARD_SCOPE_USER)\n"
      "hresult, names = SCardListReaders(context, [])\n"
      "hresult, card, protocol = SCardConnect(context, names[0], SCARD_SHARE_SHARED,\n"
      "                                       SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)\n"
      "hresult, reader, state, protocol, atr = SCardStatus(card)\n"
      "print('connected', hex(hresult), hex(state & 0xFFFF), protocol)\n"
      "print('ready', flush=True)\n"
      "deadline = time.time() + 20\n"
      "while time.time() < deadline:\n"
      "    status = SCardStatus(card)\n"
      "    if status[0] != SCARD_S_SUCCESS:\n"
      "        break\n"
      "    time.sleep(0.05)\n"
      "print('status', SCardGetErrorMessage(status[0]).strip(), hex(status[0] & 0xFFFFFFFF))\n"
      "print('transaction', hex(SCardBeginTransaction(card) & 0xFFFFFFFF))\n"
      "while time.time() < deadline:\n"
      "    hresult, protocol = SCardReconnect(card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,\n"
      "                                       SCARD_LEAVE_CARD)\n"
      "    if hresult == SCARD_S_SUCCESS:\n"
      "        break\n"
      "    time.sleep(0.05)\n"
      "print('reconnect', hex(hresult), protocol)\n"
      "hresult, reader, state, protocol, atr = SCardStatus(card)\n"
      "print('status again', hex(hresult), hex(state & 0xFFFF))\n"
      "hresult, response = SCardTransmit(card, protocol, [0x00, 0xB0, 0x81, 0x00, 0x04])\n"
      "print('response', ' '.join('%02X' % b for b in response))\n"
      "SCardDisconnect(card, SCARD_LEAVE_CARD)\n"
      "SCardReleaseContext(context)\n";
  // The card goes once the program is connected (its first status call is
  // made right after the connect), and comes back a little later.
  std::thread hands([this] {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!reader().CardPowered() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    reader().RemoveCard();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    reader().InsertCard();
  });
  const ProgramRun run = RunProgram({"/usr/bin/python3", "-c", script});
  hands.join();
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const std::string part :
       {"connected 0x0 0x54 2", "status Card was removed. 0x80100069", "transaction 0x80100069", "reconnect 0x0 2",
        "status again 0x0 0x54", "response 03 0A 11 18 90 00"}) {
    EXPECT_TRUE(Contains(run.output, part)) << "\"" << part << "\" in:\n" << run.output;
  }
}

// The storage-card commands of class FF from pyscard, on memory cards: the
// program connects directly (the memory card is mute in the reader's default
// family), selects the card's family with SELECT CARD TYPE, then reads,
// verifies and writes. Each line printed: the command's label and answer.
class StorageCardPrograms : public EmulatedReader {
 protected:
  void StartWithCard(emulator::CardKind card) {
    EmulatedReader::SetUp();
    emulator::Options options;
    options.card = card;
    StartReader(options, {{"TimeOut", "2000"}});
  }
  void SetUp() override {}
};

// Sends each "label: APDU" line of `commands` and prints "label: answer".
std::string StorageScript(const std::vector<std::pair<std::string, std::string>>& commands) {
  std::string script =
      "from smartcard.scard import *\n"
      "hresult, context = SCardEstablishContext(SCARD_SCOPE_USER)\n"
      "hresult, names = SCardListReaders(context, [])\n"
      "hresult, card, protocol = SCardConnect(context, names[0], SCARD_SHARE_DIRECT, 0)\n"
      "print('connect', hex(hresult))\n"
      "def send(label, text):\n"
      "    hresult, response = SCardTransmit(card, SCARD_PCI_T1, list(bytes.fromhex(text)))\n"
      "    print(label + ':', hex(hresult), ' '.join('%02X' % b for b in response))\n";
  for (const auto& [label, apdu] : commands) script += "send('" + label + "', '" + apdu + "')\n";
  script +=
      "hresult, reader, state, protocol, atr = SCardStatus(card)\n"
      "print('atr:', ' '.join('%02X' % b for b in atr))\n"
      "SCardDisconnect(card, SCARD_LEAVE_CARD)\n"
      "SCardReleaseContext(context)\n";
  return script;
}

TEST_F(StorageCardPrograms, PyscardReadsVerifiesAndUpdatesAnSle4442) {
  StartWithCard(emulator::CardKind::kSle4442);
  const std::string script = StorageScript({
      {"before select", "FFB0000004"},
      {"select", "FFA4000001 04"},
      {"read", "FFB0000004"},
      {"read past the end", "FFB000FE04"},
      {"update before verify", "FFD6004002 1122"},
      {"wrong pin", "FF20000003 A73C5F"},
      {"pin", "FF20000003 A73C5E"},
      {"update", "FFD6004002 1122"},
      {"read back", "FFB0004002"},
      {"unknown", "FFCA000000"},
  });
  const ProgramRun run = RunProgram({"/usr/bin/python3", "-c", script});
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const std::string part :
       {"connect 0x0", "before select: 0x0 6E 00", "select: 0x0 90 00", "read: 0x0 A2 13 10 91 90 00",
        "read past the end: 0x0 6B 00", "update before verify: 0x0 69 82", "wrong pin: 0x0 63 C2", "pin: 0x0 90 00",
        "update: 0x0 90 00", "read back: 0x0 11 22 90 00", "unknown: 0x0 6D 00", "atr: 3B 04 A2 13 10 91"}) {
    EXPECT_TRUE(Contains(run.output, part)) << "\"" << part << "\" in:\n" << run.output;
  }
}

TEST_F(StorageCardPrograms, PyscardWritesAndReadsAnAt24c) {
  StartWithCard(emulator::CardKind::kAt24c16);
  const std::string script = StorageScript({
      {"select", "FFA4000002 0205"},
      {"update across a page", "FFD6010E04 01020304"},
      {"read across a block", "FFB000FE04"},
      {"read back", "FFB0010E04"},
      {"read past the end", "FFB007FF02"},
      {"verify", "FF20000003 010203"},
  });
  const ProgramRun run = RunProgram({"/usr/bin/python3", "-c", script});
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const std::string part :
       {"select: 0x0 90 00", "update across a page: 0x0 90 00", "read across a block: 0x0 FF FF FF FF 90 00",
        "read back: 0x0 01 02 03 04 90 00", "read past the end: 0x0 6B 00", "verify: 0x0 6D 00",
        "atr: 3B 04 49 32 43 2E"}) {
    EXPECT_TRUE(Contains(run.output, part)) << "\"" << part << "\" in:\n" << run.output;
  }
}

}  // namespace
}  // namespace bridge_tests
