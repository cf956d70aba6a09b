// The serial reader through the system's PC/SC service: a pcscd of the
// test's own loads the reader driver for the emulator's terminal, and
// programs that are not ours use the reader through the system library.
#include <gtest/gtest.h>
#include <signal.h>
#include <winscard.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "emulator/reader_emulator.h"
#include "tests/ifd/pcscd_service.h"
#include "tests/ifd/program_run.h"

namespace ifd_tests {
namespace {

using Clock = std::chrono::steady_clock;

// The ATR the default emulator card answers with, in the form opensc-tool -a prints it: lower
// case, colon-separated. kAtrT1Hex holds the same bytes in the upper-case, space-separated form
// that toHexString and pcsc_scan print.
constexpr char kAtrT1Text[] = "3b:88:81:31:fe:45:80:31:80:65:b0:84:01:04:e6";
constexpr char kAtrT1Hex[] = "3B 88 81 31 FE 45 80 31 80 65 B0 84 01 04 E6";
// Bound on waiting for a program's output to show an event.
constexpr auto kEventLimit = std::chrono::seconds(15);
// Pause between reads of a running program's output in WaitForOutput.
constexpr auto kOutputPoll = std::chrono::milliseconds(20);

// Re-reads output() each round, because the program keeps writing. Returns true once `part` occurs
// at least `occurrences` times in all output since the program started, or false when kEventLimit
// runs out.
bool WaitForOutput(const OutputSoFar& output, const std::string& part, std::size_t occurrences = 1) {
  const auto deadline = Clock::now() + kEventLimit;
  while (Clock::now() < deadline) {
    const std::string text = output();
    std::size_t found = 0;
    // Each search restarts one character past the previous hit, so overlapping hits count: "aaa"
    // holds "aa" twice.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    if (found >= occurrences) return true;
    std::this_thread::sleep_for(kOutputPoll);
  }
  return false;
}

// Gives each test an emulator and a pcscd whose reader.conf names that emulator's terminal, and
// removes both, with the folder, afterwards.
class ThroughPcscd : public ::testing::Test {
 protected:
  void SetUp() override { StartWith({}); }
  // The service stops first, so pcscd lets go of the device and the lock before the emulator ends.
  // The error_code keeps a failed folder removal from throwing.
  void TearDown() override {
    service_.Stop();
    if (emulator_) emulator_->Stop();
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  // Starts the emulator, lets `prepare` set its slot up, then starts pcscd.
  void StartWith(const emulator::Options& options,
                 const std::function<void(emulator::ReaderEmulator&)>& prepare = {}) {
    // The folder name depends only on the process id, so a test that restarts with other options
    // reuses the same folder and overwrites its reader.conf.
    folder_ = std::filesystem::temp_directory_path() / ("ifd-pcscd-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    emulator_ = emulator::ReaderEmulator::Start(options);
    ASSERT_NE(emulator_, nullptr);
    if (prepare) prepare(*emulator_);
    // With a link path given, reader.conf names the link instead of the emulator's terminal, so
    // the driver can open the same path again after the reader comes back.
    const std::string device = options.linkPath.empty() ? emulator_->DevicePath() : options.linkPath;
    ASSERT_TRUE(service_.Start(folder_, device, IFD_DRIVER_PATH)) << service_.Failure();
  }

  // A failed ASSERT on `started` returns from this helper only. Otherwise it checks a zero exit
  // code and that each part appears in the output, and labels every failure with `what` and the
  // full output.
  void ExpectRun(const ProgramRun& run, const std::vector<std::string>& parts, const std::string& what) {
    ASSERT_TRUE(run.started) << what;
    EXPECT_TRUE(run.finished) << what << " did not end:\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << what << ":\n" << run.output;
    for (const std::string& part : parts) {
      EXPECT_TRUE(Contains(run.output, part)) << what << " should show \"" << part << "\":\n" << run.output;
    }
  }

  // Valid only after StartWith has created the emulator.
  emulator::ReaderEmulator& reader() { return *emulator_; }

  std::filesystem::path folder_;
  std::unique_ptr<emulator::ReaderEmulator> emulator_;
  PcscdService service_;
};

TEST_F(ThroughPcscd, OpenscToolListsReadsAtrAndSendsApdus) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> expected;
  };
  // Each case runs its own opensc-tool process; failures are labelled with the first two
  // arguments, e.g. "opensc-tool -s".
  const Case cases[] = {
      {{"opensc-tool", "-l"}, {kServiceReaderName}},
      {{"opensc-tool", "-a"}, {kAtrT1Text}},
      {{"opensc-tool", "-s", "00 84 00 00 08"}, {"Sending: 00 84 00 00 08", "SW1=0x90, SW2=0x00"}},
      {{"opensc-tool", "-s", "00 B0 81 00 04"}, {"03 0A 11 18", "SW1=0x90, SW2=0x00"}},
  };
  for (const Case& c : cases) ExpectRun(RunProgram(c.argv), c.expected, c.argv[0] + " " + c.argv[1]);
}

// The two APDUs are fed on standard input, one per line. Expected lines show the read's response
// after "<" and the echoed second command after ">".
TEST_F(ThroughPcscd, ScriptorSendsApdus) {
  ExpectRun(RunProgram({"scriptor", "-r", kServiceReaderName}, "00 B0 81 00 04\n00 84 00 00 08\n"),
            {"< 03 0A 11 18 90 00", "> 00 84 00 00 08"}, "scriptor");
}

// The script checks, in order, the reader list, the ATR at connect, a transmit, a control() call
// with the given code, and the ATR read back as an attribute.
TEST_F(ThroughPcscd, PyscardTransmitsAndSendsTheReadersEscapeRequests) {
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
      "version = connection.control(0x003136B0, [0x40, 0xA0, 0, 0, 0, 0, 8, 0])\n"
      "print('firmware', toHexString(version))\n"
      "print('attrib', toHexString(connection.getAttrib(SCARD_ATTR_ATR_STRING)))\n"
      "connection.disconnect()\n";
  // "01 30\n" includes the newline so it only matches where a printed line ends, which is how the
  // firmware line ends.
  ExpectRun(RunProgram({"/usr/bin/python3", "-c", script}),
            {std::string("readers ['") + kServiceReaderName + "']", std::string("atr ") + kAtrT1Hex,
             "answer 03 0A 11 18 90 00", "01 30\n", std::string("attrib ") + kAtrT1Hex},
            "pyscard");
}

// The storage-card commands of class FF through pcscd and the driver: an
// SLE4442 (mute in the reader's default family) reached over a direct
// connection, its family selected with SELECT CARD TYPE, then read,
// verified (a wrong PIN first) and written.
TEST_F(ThroughPcscd, PyscardReadsVerifiesAndUpdatesAnSle4442) {
  // Tests needing another card drop the default setup first. Stopping the service releases the
  // lock that StartWith takes again, and StartWith replaces the emulator.
  service_.Stop();
  emulator_->Stop();
  emulator::Options options;
  options.card = emulator::CardKind::kSle4442;
  // pcscd is started only after the emulator holds the SLE4442, so the driver meets that card from
  // the first power-up.
  StartWith(options);
  const std::string script =
      "from smartcard.scard import *\n"
      "hr, context = SCardEstablishContext(SCARD_SCOPE_USER)\n"
      "hr, names = SCardListReaders(context, [])\n"
      "hr, card, protocol = SCardConnect(context, names[0], SCARD_SHARE_DIRECT, 0)\n"
      "print('connect', hex(hr & 0xFFFFFFFF))\n"
      "def send(label, text):\n"
      "    hr, response = SCardTransmit(card, SCARD_PCI_RAW, list(bytes.fromhex(text)))\n"
      "    print(label + ':', hex(hr & 0xFFFFFFFF), ' '.join('%02X' % b for b in response))\n"
      "send('select', 'FFA4000001 04')\n"
      "send('read', 'FFB0000004')\n"
      "send('wrong pin', 'FF20000003 A73C5F')\n"
      "send('pin', 'FF20000003 A73C5E')\n"
      "send('update', 'FFD6002002 3344')\n"
      "send('read back', 'FFB0002002')\n"
      "SCardDisconnect(card, SCARD_LEAVE_CARD)\n"
      "SCardReleaseContext(context)\n";
  // The wrong PIN still gives 0x0 from SCardTransmit and reports failure only in its status word
  // 63 C2. The update writes 33 44 at address 0x20, and the read back of the same two bytes must
  // return them.
  ExpectRun(RunProgram({"/usr/bin/python3", "-c", script}),
            {"connect 0x0", "select: 0x0 90 00", "read: 0x0 A2 13 10 91 90 00", "wrong pin: 0x0 63 C2",
             "pin: 0x0 90 00", "update: 0x0 90 00", "read back: 0x0 33 44 90 00"},
            "pyscard");
}

// The same through pcscd on an AT24C16, chip named in SELECT CARD TYPE: a
// write across a page boundary and a read across a block (device-address)
// boundary, each split by the driver into the chip's bus transactions.
TEST_F(ThroughPcscd, PyscardWritesAndReadsAnAt24c16) {
  // Same restart as above, this time with an AT24C16 in the slot.
  service_.Stop();
  emulator_->Stop();
  emulator::Options options;
  options.card = emulator::CardKind::kAt24c16;
  StartWith(options);
  const std::string script =
      "from smartcard.scard import *\n"
      "hr, context = SCardEstablishContext(SCARD_SCOPE_USER)\n"
      "hr, names = SCardListReaders(context, [])\n"
      "hr, card, protocol = SCardConnect(context, names[0], SCARD_SHARE_DIRECT, 0)\n"
      "print('connect', hex(hr & 0xFFFFFFFF))\n"
      "def send(label, text):\n"
      "    hr, response = SCardTransmit(card, SCARD_PCI_RAW, list(bytes.fromhex(text)))\n"
      "    print(label + ':', hex(hr & 0xFFFFFFFF), ' '.join('%02X' % b for b in response))\n"
      "send('select', 'FFA4000002 0205')\n"
      "send('update across a page', 'FFD600FC08 0102030405060708')\n"
      "send('read across a block', 'FFB000FC08')\n"
      "send('update across a block', 'FFD601FE04 A1A2A3A4')\n"
      "send('read back', 'FFB001FE04')\n"
      "send('read past the end', 'FFB007FF02')\n"
      "send('verify', 'FF20000003 010203')\n"
      "hr, reader, state, protocol, atr = SCardStatus(card)\n"
      "print('atr:', ' '.join('%02X' % b for b in atr))\n"
      "SCardDisconnect(card, SCARD_LEAVE_CARD)\n"
      "SCardReleaseContext(context)\n";
  // P1 P2 form the address. FC with 8 bytes covers 0x0FC to 0x103, crossing 0x100. 01FE with 4
  // bytes covers 0x1FE to 0x201, crossing 0x200. 07FF with 2 bytes would reach 0x800, one past the
  // last byte of the 2048-byte chip, and must answer 6B 00. Verify is expected to answer 6D 00 on
  // this card.
  ExpectRun(RunProgram({"/usr/bin/python3", "-c", script}),
            {"connect 0x0", "select: 0x0 90 00", "update across a page: 0x0 90 00",
             "read across a block: 0x0 01 02 03 04 05 06 07 08 90 00", "update across a block: 0x0 90 00",
             "read back: 0x0 A1 A2 A3 A4 90 00", "read past the end: 0x0 6B 00", "verify: 0x0 6D 00",
             "atr: 3B 04 49 32 43 2E"},
            "pyscard");
}

TEST_F(ThroughPcscd, PcscScanSeesARemovalAndAnInsertion) {
  // The lambda runs while pcsc_scan is alive, and the program gets SIGTERM when it returns. A
  // failed ASSERT inside returns early and so also ends the program.
  const ProgramRun run = RunProgram({"pcsc_scan"}, "", [&](const OutputSoFar& output) {
    ASSERT_TRUE(WaitForOutput(output, "Card inserted")) << output();
    reader().RemoveCard();
    ASSERT_TRUE(WaitForOutput(output, "Card removed")) << output();
    reader().InsertCard();
    // Two of each, because pcsc_scan already printed one insertion and the ATR for the card
    // present at start.
    ASSERT_TRUE(WaitForOutput(output, "Card inserted", 2)) << output();
    ASSERT_TRUE(WaitForOutput(output, kAtrT1Hex, 2)) << output();
  });
  ASSERT_TRUE(run.started);
  // run.finished holds only if pcsc_scan exited on the SIGTERM sent after the lambda, within its
  // time limit.
  EXPECT_TRUE(run.finished) << "pcsc_scan ends when asked to";
  EXPECT_TRUE(Contains(run.output, "Card removed")) << run.output;
}

// An SLE4442 mute in the reader's processor family (pinned: it stays in the
// slot across family switches, as a real card does). Nobody sends SELECT
// CARD TYPE: the driver finds the card's family when pcscd powers it, so
// pcsc_scan shows its ATR, and a program then reads it with class FF.
TEST_F(ThroughPcscd, PcscScanSeesAMuteSle4442sAtr) {
  service_.Stop();
  emulator_->Stop();
  // The family values CardFamily() reports. The test expects the first before pcscd powers the
  // card and the second after.
  constexpr std::uint8_t kProcessorFamily = 1;
  constexpr std::uint8_t kSle4442Family = 4;
  StartWith({}, [&](emulator::ReaderEmulator& reader) {
    reader.PinCard(true);
    reader.SelectCard(emulator::CardKind::kSle4442);
    // Runs before pcscd starts, so it sees the family the emulator had before the driver touched
    // the card.
    ASSERT_EQ(reader.CardFamily(), kProcessorFamily);
  });
  const ProgramRun run = RunProgram({"pcsc_scan"}, "", [&](const OutputSoFar& output) {
    ASSERT_TRUE(WaitForOutput(output, "3B 04 A2 13 10 91")) << output();
  });
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(Contains(run.output, "3B 04 A2 13 10 91")) << run.output;
  // pcsc_scan only watches, so the family switch seen here was made by the driver when pcscd
  // powered the card.
  EXPECT_EQ(reader().CardFamily(), kSle4442Family);
  const std::string script =
      "from smartcard.System import readers\n"
      "from smartcard.util import toHexString\n"
      "connection = readers()[0].createConnection()\n"
      "connection.connect()\n"
      "print('atr', toHexString(connection.getATR()))\n"
      "data, sw1, sw2 = connection.transmit([0xFF, 0xB0, 0x00, 0x00, 0x04])\n"
      "print('read', toHexString(data), '%02X %02X' % (sw1, sw2))\n"
      "connection.disconnect()\n";
  ExpectRun(RunProgram({"/usr/bin/python3", "-c", script}), {"atr 3B 04 A2 13 10 91", "read A2 13 10 91 90 00"},
            "pyscard");
}

// Alternates the two programs twice, so each connects after the other has disconnected. A
// connection left held would show up on the second turn.
TEST_F(ThroughPcscd, TwoProgramsUseTheReaderInTurn) {
  const std::string script =
      "from smartcard.System import readers\n"
      "from smartcard.util import toHexString\n"
      "connection = readers()[0].createConnection()\n"
      "connection.connect()\n"
      "data, sw1, sw2 = connection.transmit([0x00, 0x84, 0x00, 0x00, 0x08])\n"
      "print('challenge', len(data), '%02X %02X' % (sw1, sw2))\n"
      "connection.disconnect()\n";
  for (int turn = 0; turn < 2; ++turn) {
    ExpectRun(RunProgram({"/usr/bin/python3", "-c", script}), {"challenge 8 90 00"}, "pyscard");
    ExpectRun(RunProgram({"opensc-tool", "-s", "00 B0 81 00 04"}), {"03 0A 11 18"}, "opensc-tool");
  }
}

TEST_F(ThroughPcscd, ReaderThatHangsUpIsReportedAndTheServiceGoesOn) {
  ExpectRun(RunProgram({"opensc-tool", "-a"}), {kAtrT1Text}, "opensc-tool before");
  // From here on the service must keep the reader listed while it reports it unavailable.
  reader().HangUp();
  const std::string script =
      "import time\n"
      "from smartcard.scard import *\n"
      "hr, context = SCardEstablishContext(SCARD_SCOPE_USER)\n"
      "hr, names = SCardListReaders(context, [])\n"
      "print('readers', names)\n"
      "state = 0\n"
      "for attempt in range(100):\n"
      "    hr, states = SCardGetStatusChange(context, 100, [(names[0], SCARD_STATE_UNAWARE)])\n"
      "    state = states[0][1]\n"
      "    if state & SCARD_STATE_UNAVAILABLE: break\n"
      "    time.sleep(0.1)\n"
      "print('unavailable', bool(state & SCARD_STATE_UNAVAILABLE))\n"
      "hr, card, protocol = SCardConnect(context, names[0], SCARD_SHARE_SHARED, SCARD_PROTOCOL_ANY)\n"
      "print('connect %08X' % (hr & 0xFFFFFFFF))\n";
  // The script polls up to 100 times, with a 100 ms status timeout and a 0.1 s sleep each time,
  // for the UNAVAILABLE flag. The later SCardConnect is expected to fail with 80100017.
  ExpectRun(RunProgram({"/usr/bin/python3", "-c", script}),
            {std::string("readers ['") + kServiceReaderName + "']", "unavailable True", "connect 80100017"},
            "pyscard after the hang-up");
  // The service process itself must survive the hang-up; its log is shown if it does not.
  EXPECT_TRUE(service_.Running()) << service_.Log();
  ExpectRun(RunProgram({"opensc-tool", "-l"}), {kServiceReaderName}, "opensc-tool after");
}

// The reader hangs up and comes back on the same path (the link reader.conf
// names): the driver opens it again by itself, and the service, still the
// same process, serves it as before.
TEST_F(ThroughPcscd, ReaderThatComesBackIsServedAgainWithoutARestart) {
  service_.Stop();
  emulator_->Stop();
  emulator::Options options;
  // The link lies in the test folder. It goes to the emulator and, through StartWith, into
  // reader.conf in place of the emulator's terminal.
  options.linkPath = (folder_ / "ttyReader").string();
  StartWith(options);
  ExpectRun(RunProgram({"opensc-tool", "-a"}), {kAtrT1Text}, "opensc-tool before");
  // Kept so the last check can show the reader was served again by this same process, not a
  // restarted one.
  const pid_t service = service_.pid();
  reader().HangUp();
  const std::string waitFor =
      "import sys, time\n"
      "from smartcard.scard import *\n"
      "flag = SCARD_STATE_UNAVAILABLE if sys.argv[1] == 'unavailable' else SCARD_STATE_PRESENT\n"
      "hr, context = SCardEstablishContext(SCARD_SCOPE_USER)\n"
      "hr, names = SCardListReaders(context, [])\n"
      "state = 0\n"
      "for attempt in range(100):\n"
      "    hr, states = SCardGetStatusChange(context, 100, [(names[0], SCARD_STATE_UNAWARE)])\n"
      "    state = states[0][1]\n"
      "    if state & flag: break\n"
      "    time.sleep(0.1)\n"
      "print(sys.argv[1], bool(state & flag))\n";
  // One script waits for either state: the argument "unavailable" selects SCARD_STATE_UNAVAILABLE,
  // and any other argument selects SCARD_STATE_PRESENT.
  ExpectRun(RunProgram({"/usr/bin/python3", "-c", waitFor, "unavailable"}), {"unavailable True"},
            "pyscard after the hang-up");
  // The service is not touched between hang-up and return; only the emulator changes.
  ASSERT_TRUE(reader().ComeBack());
  ExpectRun(RunProgram({"/usr/bin/python3", "-c", waitFor, "present"}), {"present True"}, "pyscard after the return");
  const std::string script =
      "from smartcard.System import readers\n"
      "connection = readers()[0].createConnection()\n"
      "connection.connect()\n"
      "data, sw1, sw2 = connection.transmit([0x00, 0x84, 0x00, 0x00, 0x08])\n"
      "print('challenge', len(data), '%02X %02X' % (sw1, sw2))\n"
      "connection.disconnect()\n";
  ExpectRun(RunProgram({"/usr/bin/python3", "-c", script}), {"challenge 8 90 00"}, "pyscard transmit");
  ExpectRun(RunProgram({"opensc-tool", "-a"}), {kAtrT1Text}, "opensc-tool after");
  EXPECT_TRUE(service_.Running()) << service_.Log();
  // A pid equal to the one saved before the hang-up rules out a restart of pcscd.
  EXPECT_EQ(service_.pid(), service) << "the same service";
}

}  // namespace
}  // namespace ifd_tests

namespace ifd_tests {
namespace {

// scripts/install-ifd, pointed at folders of the test's own: the driver it
// copies and the entry it writes make pcscd serve the reader; --uninstall
// takes both away.
TEST(InstallScript, InstalledDriverAndEntryServeTheReader) {
  // This test does not use the fixture: it builds its own emulator, install folders and service.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ifd-install-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto emulator = emulator::ReaderEmulator::Start({});
  ASSERT_NE(emulator, nullptr);
  const std::string script = std::string(QUILLON_SOURCE_DIR) + "/scripts/install-ifd";
  const std::string libdir = (folder / "lib").string();
  const std::string confdir = (folder / "conf").string();
  // The script gets the emulator's terminal, the build folder, the test's lib and conf folders and
  // a friendly name. pcscd then lists the reader as that name plus " 00 00", which the checks
  // below use.
  const ProgramRun install = RunProgram({script, "--port", emulator->DevicePath(), "--build", QUILLON_BUILD_DIR,
                                         "--libdir", libdir, "--confdir", confdir, "--name", "Bench reader"});
  ASSERT_EQ(install.exitCode, 0) << install.output;
  EXPECT_TRUE(std::filesystem::exists(folder / "lib" / "libifd-vorelink.so"));
  {
    PcscdService service;
    // The inner scope makes the service's destructor stop pcscd and release the lock before the
    // script uninstalls the driver it loaded.
    ASSERT_TRUE(service.StartWithConfig(folder, folder / "conf" / "vorelink", "Bench reader 00 00"))
        << service.Failure();
    const ProgramRun run = RunProgram({"opensc-tool", "-r", "Bench reader 00 00", "-a"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, kAtrT1Text)) << run.output;
  }
  // Installing with no --port is expected to fail with exit code 2.
  const ProgramRun missingPort = RunProgram({script, "--libdir", libdir, "--confdir", confdir});
  EXPECT_EQ(missingPort.exitCode, 2) << missingPort.output;
  // Uninstall must remove both the copied driver and the written conf entry, as the two checks
  // below confirm.
  const ProgramRun uninstall = RunProgram({script, "--uninstall", "--libdir", libdir, "--confdir", confdir});
  EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
  EXPECT_FALSE(std::filesystem::exists(folder / "lib" / "libifd-vorelink.so"));
  EXPECT_FALSE(std::filesystem::exists(folder / "conf" / "vorelink"));
  emulator->Stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ifd_tests
