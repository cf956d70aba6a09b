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
  // Only LD_LIBRARY_PATH is added to the child's environment; it puts the bridge's folder ahead of
  // the system ones for the dynamic loader.
  return testsupport::RunProgram(argv, {{"LD_LIBRARY_PATH", VORELINK_DROP_IN_DIR}}, input);
}

class ExternalPrograms : public EmulatedReader {
 protected:
  // The base SetUp has to come first: it makes the scratch folder that StartReader writes the
  // settings into, and it opens the fixture's own context.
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
  // Each case runs the tool once and passes when every expected string appears somewhere in its
  // output. The two -s cases check the APDU echo, the status words and the read answer 03 0A 11
  // 18.
  const Case cases[] = {
      {{"opensc-tool", "-l"}, {kReaderName}},
      {{"opensc-tool", "-a"}, {"3b:88:81:31:fe:45:80:31:80:65:b0:84:01:04"}},
      {{"opensc-tool", "-s", "00 84 00 00 08"}, {"Sending: 00 84 00 00 08", "SW1=0x90, SW2=0x00"}},
      {{"opensc-tool", "-s", "00 B0 81 00 04"}, {"03 0A 11 18", "SW1=0x90, SW2=0x00"}},
  };
  // All cases share the one emulator started in SetUp, so each run finds the card in the state the
  // previous run left.
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(c.argv);
    ASSERT_TRUE(run.started);
    // Only a failed start is fatal; a run that hangs or exits nonzero still has its output checked
    // and printed.
    EXPECT_TRUE(run.finished) << c.argv[1] << " did not end:\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << c.argv[1] << ":\n" << run.output;
    for (const std::string& part : c.expected) {
      EXPECT_TRUE(Contains(run.output, part)) << c.argv[1] << " should show \"" << part << "\":\n" << run.output;
    }
  }
}

TEST_F(ExternalPrograms, ScriptorSendsApdus) {
  // scriptor reads one APDU per line from standard input. The expected lines show answers after
  // "<" and sent commands after ">", with the status word appended to the answer data.
  const ProgramRun run = RunProgram({"scriptor", "-r", kReaderName}, "00 B0 81 00 04\n00 84 00 00 08\n");
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "< 03 0A 11 18 90 00")) << run.output;
  EXPECT_TRUE(Contains(run.output, "> 00 84 00 00 08")) << run.output;
}

TEST_F(ExternalPrograms, PyscardListsConnectsAndTransmits) {
  // The script prints labelled lines so that the test can match substrings. The ATR is taken
  // twice, from the connection and from the SCARD_ATTR_ATR_STRING attribute, and both must give
  // the same bytes.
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
  // readergroups() must list the default group. The connection is then reconnected with no
  // disposition, with SCARD_UNPOWER_CARD and with SCARD_LEAVE_CARD, and a read must still answer
  // after each. The script prints each disposition's numeric value, hence None, 2 and 0 in the
  // expected lines.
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
  // After printing a flushed 'ready', the script polls SCardStatus every 50 ms until it fails. One
  // 20-second deadline bounds both this loop and the later reconnect loop. SCardBeginTransaction
  // is tried once in between and must return the same removal code as the status call.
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
    // Waits up to 10 seconds for the emulator to report a powered card, which the program's
    // connect brings about. Past that limit it goes on anyway, so the thread always ends. The
    // following 500 ms pause lets the first status calls see the card present.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!reader().CardPowered() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    reader().RemoveCard();
    // The card stays out for 700 ms, long enough for the 50 ms status loop to see the removal; the
    // reconnect loop then retries until the insertion is seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    reader().InsertCard();
  });
  const ProgramRun run = RunProgram({"/usr/bin/python3", "-c", script});
  // Joining before any assertion keeps a fatal ASSERT from returning while the thread is still
  // joinable, which would end the process. It also keeps the thread from calling reader() after
  // TearDown.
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
  // Because SetUp is empty, each test must call this first. It runs the base SetUp, then starts
  // the emulator with the chosen card kind, which has to be set before the emulator starts.
  void StartWithCard(emulator::CardKind card) {
    EmulatedReader::SetUp();
    emulator::Options options;
    options.card = card;
    StartReader(options, {{"TimeOut", "2000"}});
  }
  // Left empty so that each test picks its card kind; the base TearDown still runs.
  void SetUp() override {}
};

// Sends each "label: APDU" line of `commands` and prints "label: answer".
std::string StorageScript(const std::vector<std::pair<std::string, std::string>>& commands) {
  // The connect uses SCARD_SHARE_DIRECT with no protocol, since the card is mute until its family
  // is selected. Every transmit still passes SCARD_PCI_T1, and bytes.fromhex skips the spaces in
  // the APDU text.
  std::string script =
      "from smartcard.scard import *\n"
      "hresult, context = SCardEstablishContext(SCARD_SCOPE_USER)\n"
      "hresult, names = SCardListReaders(context, [])\n"
      "hresult, card, protocol = SCardConnect(context, names[0], SCARD_SHARE_DIRECT, 0)\n"
      "print('connect', hex(hresult))\n"
      "def send(label, text):\n"
      "    hresult, response = SCardTransmit(card, SCARD_PCI_T1, list(bytes.fromhex(text)))\n"
      "    print(label + ':', hex(hresult), ' '.join('%02X' % b for b in response))\n";
  // Labels and APDUs are pasted between single quotes without escaping, so neither may contain a
  // quote or a backslash. Commands run in order on one connection, so a presented PIN or code
  // stays in force for the lines after it.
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
  // Before SELECT CARD TYPE, a read is answered 6E 00. A four-byte read from 0xFE gets 6B 00, and
  // an update before any PIN gets 69 82. The wrong PIN gives 63 C2, and the unknown instruction CA
  // gets 6D 00.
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
  // Unwritten bytes read back as FF, as the four bytes from 0xFE show, while the bytes written
  // across the page at 0x010E come back as written. A two-byte read from 0x07FF is refused, and
  // VERIFY gets 6D 00.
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

// Runs `commands` on a `card` through pyscard and expects each of `parts` in
// what the script prints.
void ExpectStorageRun(const std::vector<std::pair<std::string, std::string>>& commands,
                      const std::vector<std::string>& parts) {
  // ASSERT_TRUE here returns only from this helper, not from the calling test.
  const ProgramRun run = RunProgram({"/usr/bin/python3", "-c", StorageScript(commands)});
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const std::string& part : parts) {
    EXPECT_TRUE(Contains(run.output, part)) << "\"" << part << "\" in:\n" << run.output;
  }
}

TEST_F(StorageCardPrograms, PyscardReadsAndWritesAnSle4442sProtectionAndSecurityMemory) {
  StartWithCard(emulator::CardKind::kSle4442);
  // The protection lines (P1 0x80) accept only data equal to the main-memory bytes: A2 13 matches
  // the card's first bytes, while 00 at byte 2 does not. After the PIN, the security read shows
  // the presented PIN, then the new one written at 0x40 offset 1. P1 0xC0 gets 6A 86.
  ExpectStorageRun(
      {
          {"select", "FFA4000001 04"},
          {"protection", "FFB0800004"},
          {"security before the PIN", "FFB0400004"},
          {"pin", "FF20000003 A73C5E"},
          {"protect bytes 0-1", "FFD6800002 A213"},
          {"protect byte 2 with other contents", "FFD6800201 00"},
          {"protection after", "FFB0800004"},
          {"update a protected byte", "FFD6000001 00"},
          {"security after the PIN", "FFB0400004"},
          {"new pin", "FFD6400103 112233"},
          {"security with the new pin", "FFB0400004"},
          {"area 11", "FFB0C00001"},
      },
      {"select: 0x0 90 00", "protection: 0x0 00 00 00 00 90 00", "security before the PIN: 0x0 07 00 00 00 90 00",
       "pin: 0x0 90 00", "protect bytes 0-1: 0x0 90 00", "protect byte 2 with other contents: 0x0 69 82",
       "protection after: 0x0 01 01 00 00 90 00", "update a protected byte: 0x0 69 82",
       "security after the PIN: 0x0 07 A7 3C 5E 90 00", "new pin: 0x0 90 00",
       "security with the new pin: 0x0 07 11 22 33 90 00", "area 11: 0x0 6A 86"});
}

TEST_F(StorageCardPrograms, PyscardVerifiesProtectsAndUpdatesAnSle4428) {
  StartWithCard(emulator::CardKind::kSle4428);
  // Before the PSC, the counter and PSC bytes read FF 00 00 and updates are refused; afterwards
  // the PSC bytes read back as the presented 5D 3A. Protecting with the byte's current contents
  // succeeds, and the protection read then marks only 0x10.
  ExpectStorageRun(
      {
          {"select", "FFA4000001 03"},
          {"counter and psc", "FFB003FD03"},
          {"update before the psc", "FFD6001002 1122"},
          {"wrong psc", "FF20000002 5D3B"},
          {"psc", "FF20000002 5D3A"},
          {"counter and psc after", "FFB003FD03"},
          {"update", "FFD6001002 1122"},
          {"read back", "FFB0001002"},
          {"protect", "FFD6801001 11"},
          {"protect with other contents", "FFD6801101 00"},
          {"protection", "FFB0800F04"},
          {"update a protected byte", "FFD6001001 00"},
          {"read past the end", "FFB003FF02"},
      },
      {"select: 0x0 90 00", "counter and psc: 0x0 FF 00 00 90 00", "update before the psc: 0x0 69 82",
       "wrong psc: 0x0 63 C7", "psc: 0x0 90 00", "counter and psc after: 0x0 FF 5D 3A 90 00", "update: 0x0 90 00",
       "read back: 0x0 11 22 90 00", "protect: 0x0 90 00", "protect with other contents: 0x0 69 82",
       "protection: 0x0 00 01 00 00 90 00", "update a protected byte: 0x0 69 82", "read past the end: 0x0 6B 00",
       "atr: 3B 04 92 23 10 91"});
}

TEST_F(StorageCardPrograms, PyscardWritesAnSle4418WithoutAPsc) {
  StartWithCard(emulator::CardKind::kSle4418);
  // This family accepts writes with no code presented, even at 0x3FD, and it refuses VERIFY with
  // 6D 00.
  ExpectStorageRun({{"select", "FFA4000001 03"}, {"update", "FFD603FD03 010203"}, {"read back", "FFB003FD03"},
                    {"verify", "FF20000002 5D3A"}},
                   {"select: 0x0 90 00", "update: 0x0 90 00", "read back: 0x0 01 02 03 90 00", "verify: 0x0 6D 00"});
}

TEST_F(StorageCardPrograms, PyscardUsesAnAt88sc1608sZonesAndPasswords) {
  StartWithCard(emulator::CardKind::kAt88sc1608);
  // The write at 0xFE spans the end of zone 0 and the start of zone 1. The secure code goes in P2
  // 0x07 and the read password of set 0 in P2 0x08. After FD is written at configuration byte
  // 0x20, reads of zone 0 fail with 69 82 until that password is presented.
  ExpectStorageRun(
      {
          {"select", "FFA4000001 05"},
          {"update across zones 0 and 1", "FFD600FE04 01020304"},
          {"read back", "FFB000FE04"},
          {"configuration", "FFB0800004"},
          {"wrong secure code", "FF20000703 000000"},
          {"secure code", "FF20000703 5A1CE3"},
          {"zone 0 reads need a password", "FFD6802001 FD"},
          {"read zone 0 without it", "FFB0000001"},
          {"read password of set 0", "FF20000803 000000"},
          {"read zone 0", "FFB0000001"},
          {"read past the end", "FFB007FF02"},
      },
      {"select: 0x0 90 00", "update across zones 0 and 1: 0x0 90 00", "read back: 0x0 01 02 03 04 90 00",
       "configuration: 0x0 3B B2 11 00 90 00", "wrong secure code: 0x0 63 C7", "secure code: 0x0 90 00",
       "zone 0 reads need a password: 0x0 90 00", "read zone 0 without it: 0x0 69 82",
       "read password of set 0: 0x0 90 00", "read zone 0: 0x0 FF 90 00", "read past the end: 0x0 6B 00",
       "atr: 3B 08 3B B2 11 00 10 80 00 01"});
}

TEST_F(StorageCardPrograms, PyscardWritesAndReadsAnAt45d041Page) {
  StartWithCard(emulator::CardKind::kAt45d041);
  // P1 and P2 together give the page and the offset, as the labels show. The two bytes written at
  // offset 32 of page 7 come back followed by FF, and the nine-byte read past the page is refused
  // with 6B 00.
  ExpectStorageRun(
      {
          {"select", "FFA4000001 07"},
          {"update page 7 at 32", "FFD6100702 ABCD"},
          {"read page 7 from 32", "FFB0100704"},
          {"read page 7 from 0", "FFB0000001"},
          {"update the end of page 2047", "FFD687FF08 0102030405060708"},
          {"read the end of page 2047", "FFB087FF08"},
          {"read past the page", "FFB0800709"},
          {"verify", "FF20000003 010203"},
      },
      {"select: 0x0 90 00", "update page 7 at 32: 0x0 90 00", "read page 7 from 32: 0x0 AB CD FF FF 90 00",
       "read page 7 from 0: 0x0 FF 90 00", "update the end of page 2047: 0x0 90 00",
       "read the end of page 2047: 0x0 01 02 03 04 05 06 07 08 90 00", "read past the page: 0x0 6B 00",
       "verify: 0x0 6D 00", "atr: 3B 04 53 50 49 2E"});
}

TEST_F(StorageCardPrograms, PyscardPresentsTheCodeAndWritesAnAt88sc102) {
  StartWithCard(emulator::CardKind::kAt88sc102);
  // Writing FF over the 12 at 0x0002 turns that byte to FF while the following 34 stays. The
  // fabrication zone refuses writes even after the code is presented, and the wrong code gets 63
  // C3.
  ExpectStorageRun(
      {
          {"select", "FFA4000001 09"},
          {"fabrication zone", "FFB0000002"},
          {"issuer zone before the code", "FFD6000201 12"},
          {"wrong code", "FF20000002 5D3B"},
          {"code", "FF20000002 5D3A"},
          {"issuer zone", "FFD6000202 1234"},
          {"read back", "FFB0000202"},
          {"set bits again", "FFD6000201 FF"},
          {"read after the erase", "FFB0000202"},
          {"fabrication zone write", "FFD6000001 00"},
          {"read past the end", "FFB000C302"},
      },
      {"select: 0x0 90 00", "fabrication zone: 0x0 10 2A 90 00", "issuer zone before the code: 0x0 69 82",
       "wrong code: 0x0 63 C3", "code: 0x0 90 00", "issuer zone: 0x0 90 00", "read back: 0x0 12 34 90 00",
       "set bits again: 0x0 90 00", "read after the erase: 0x0 FF 34 90 00", "fabrication zone write: 0x0 69 82",
       "read past the end: 0x0 6B 00", "atr: 3B 04 41 31 30 32"});
}

TEST_F(StorageCardPrograms, PyscardPersonalisesAnSle6636) {
  StartWithCard(emulator::CardKind::kSle6636);
  // Before the transport code is presented, setting bits is refused but clearing them is allowed.
  // After the code, FF at byte 2 is accepted and reads back in place of the earlier 00. The wrong
  // code gets 63 00.
  ExpectStorageRun(
      {
          {"select", "FFA4000001 08"},
          {"read", "FFB0000008"},
          {"set bits while closed", "FFD6000201 FF"},
          {"clear bits", "FFD6001001 0F"},
          {"wrong transport code", "FF20000003 112234"},
          {"transport code", "FF20000003 112233"},
          {"set bits while open", "FFD6000201 FF"},
          {"read back", "FFB0000004"},
          {"read past the end", "FFB0002F02"},
      },
      {"select: 0x0 90 00", "read: 0x0 66 36 00 01 20 26 00 42 90 00", "set bits while closed: 0x0 69 82",
       "clear bits: 0x0 90 00", "wrong transport code: 0x0 63 00", "transport code: 0x0 90 00",
       "set bits while open: 0x0 90 00", "read back: 0x0 66 36 FF 01 90 00", "read past the end: 0x0 6B 00",
       "atr: 3B 04 36 36 33 36"});
}

}  // namespace
}  // namespace bridge_tests
