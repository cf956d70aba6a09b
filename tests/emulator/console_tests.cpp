// The console commands and the command-line program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "emulator/console.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator_test {
namespace {

using Clock = std::chrono::steady_clock;

// Tests the emulator's console commands and its command-line program. Console lines go through
// RunConsoleCommand against a reader started by the EmulatorTest fixture, and their replies are
// checked by prefix. The effects of card changes and fault commands are then observed through the
// raw client on the reader's terminal. The Program class forks the built program with its standard
// input and output on pipes and reads the terminal path it prints as its first line. Tests then
// drive it as a client on that terminal and as a console user, and also check the help and usage
// texts, the INI ports entry, the identity options and the refusal of bad arguments.
TEST_F(EmulatorTest, ConsoleCommandsReachTheEmulator) {
  Start();
  struct Case {
    const char* line;
    const char* reply;  // prefix of the reply
  };
  // All cases run in order on one reader, so earlier settings such as monitor on and the card
  // change still hold for the status line and for the checks after the loop.
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"monitor on", "ok"},
      {"pin on", "ok"},
      {"pacing off", "ok"},
      {"card t1-ta1", "ok"},
      {"card t2", "error: unknown card kind 't2'"},
      {"card", "error:"},
      {"drop", "ok"},
      {"drop 0", "error:"},
      {"drop 3x", "error:"},
      {"delay 20", "ok"},
      {"delay", "error:"},
      {"extend 2", "ok"},
      {"wrong-length -1", "ok"},
      {"corrupt", "ok"},
      {"corrupt now", "error: 'corrupt' takes no argument"},
      {"monitor maybe", "error: 'monitor' takes on or off"},
      {"status", "family=1 powered=no monitor=on"},
      {"refuse-firmware 7", "ok"},
      {"refuse-firmware 8", "error: 'refuse-firmware' takes a number from 0 to 7"},
      {"help", "commands:"},
      {"frobnicate", "error: unknown command 'frobnicate'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto reply = emulator::RunConsoleCommand(*reader_, c.line);
    // rfind at position 0 only matches at the start, so this is a starts-with test; an empty
    // expected prefix accepts any reply.
    EXPECT_EQ(reply.text.rfind(c.reply, 0), 0u) << reply.text;
    EXPECT_FALSE(reply.quit);
  }
  EXPECT_TRUE(emulator::RunConsoleCommand(*reader_, "quit").quit);
  // "monitor maybe" was refused, so the earlier "monitor on" still holds.
  EXPECT_TRUE(reader_->MonitorOn());
  // The card change sent its notifications; the faults set above are
  // pending: the next answer is dropped.
  EXPECT_EQ(client_->Drain(300ms).size(), 26u);
  client_->Send(Request(kPowerOn, 1));
  // The pending drop fault swallows the answer to this power-on, so nothing arrives within the
  // wait.
  EXPECT_TRUE(client_->Drain(300ms).empty());
}

TEST_F(EmulatorTest, ConsoleHangsUpAndComesBack) {
  Start();
  EXPECT_EQ(emulator::RunConsoleCommand(*reader_, "comeback").text.rfind("error: the reader still serves", 0), 0u);
  EXPECT_EQ(emulator::RunConsoleCommand(*reader_, "hangup").text, "ok");
  // After hangup, comeback opens a new pseudo-terminal and replies with its path, which DevicePath
  // then reports too.
  const auto back = emulator::RunConsoleCommand(*reader_, "comeback");
  EXPECT_EQ(back.text.rfind("/dev/pts/", 0), 0u) << back.text;
  EXPECT_EQ(back.text, reader_->DevicePath()) << "the new terminal";
  EXPECT_EQ(emulator::RunConsoleCommand(*reader_, "comeback now").text, "error: 'comeback' takes no argument");
  // The old client was on the terminal that was hung up, so a new client is opened on the new
  // path.
  client_ = std::make_unique<RawClient>(reader_->DevicePath());
  ASSERT_TRUE(client_->ok());
  EXPECT_EQ(PowerOn(1).status(), kActive) << "the reader serves again";
}

// The help and the usage text name every card kind the catalogue has, on
// lines that stay readable in a terminal.
TEST(ConsoleTexts, ListEveryCardKindOfTheCatalogue) {
  // Help and usage lines must fit a terminal this wide.
  constexpr std::size_t kMaxLineWidth = 100;
  const auto names = emulator::CardKindNames();
  ASSERT_GT(names.size(), 4u);
  // Each text is split line by line into whitespace-separated words. A trailing comma is dropped
  // so that a name inside a comma-separated list still matches exactly.
  for (const std::string& text : {emulator::ConsoleHelp(), emulator::ProgramUsage()}) {
    std::vector<std::string> words;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), kMaxLineWidth) << line;
      std::istringstream split(line);
      for (std::string word; split >> word;) {
        if (!word.empty() && word.back() == ',') word.pop_back();
        words.push_back(word);
      }
    }
    for (const auto name : names) {
      SCOPED_TRACE(std::string(name));
      EXPECT_NE(std::find(words.begin(), words.end(), std::string(name)), words.end()) << text;
      // Every listed name must also parse back to a card kind.
      EXPECT_TRUE(emulator::CardKindFromName(name).has_value());
    }
  }
  EXPECT_EQ(emulator::ConsoleHelp().rfind("commands:\n", 0), 0u);
  EXPECT_EQ(emulator::ProgramUsage().rfind("usage: quillon-reader-emulator", 0), 0u);
}

// The program under test, started with pipes on its standard input and output.
class Program {
 public:
  // If either pipe cannot be made, the constructor returns with no child, and every descriptor and
  // the pid stay at -1.
  explicit Program(std::vector<std::string> args) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps these pipe ends out of the executed program. The descriptors dup2 creates do
    // not carry that flag, so only the child's standard input and output reach it.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      // The program path comes from a build-time macro. execv needs mutable char pointers, so
      // these strings must stay alive until the call.
      std::string program = QUILLON_EMULATOR_PROGRAM;
      argv.push_back(program.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // A failed execv ends the child with 127, which Wait returns.
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Program() {
    // Input is closed first so the program can end on end of input. A child that was never reaped
    // is killed and then waited for.
    CloseInput();
    if (stdout_ >= 0) ::close(stdout_);
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void Write(const std::string& text) { [[maybe_unused]] const ssize_t n = ::write(stdin_, text.data(), text.size()); }
  void CloseInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // One line of output, without its newline; empty on time-out.
  std::string ReadLine(std::chrono::milliseconds timeout = 3000ms) {
    // Output is buffered between calls, so a read that brings several lines hands them out one per
    // call, as the status and error replies below need.
    const auto deadline = Clock::now() + timeout;
    while (true) {
      const auto nl = buffered_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        return line;
      }
      // The time left is recomputed on every pass, so a poll that wakes with nothing to read still
      // stops at the deadline.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {};
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[256];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      // End of file or a read error also gives an empty line.
      if (n <= 0) return {};
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Waits for the exit; the exit status, or -1 on time-out.
  int Wait(std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      // WNOHANG checks without blocking; between checks the loop sleeps 10 ms until the deadline.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A normal exit gives its exit code; death by a signal gives 128 plus the signal number,
        // so SIGKILL gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  // Set once Wait has reaped the child, so the destructor neither kills nor waits for it again.
  bool exited_ = false;
  std::string buffered_;
};

TEST(EmulatorProgram, ServesTheTerminalItPrintsAndTakesCommands) {
  Program program({"--card", "t0"});
  // The program prints the path of the terminal it serves as its first line.
  const std::string path = program.ReadLine();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  RawClient client(path);
  ASSERT_TRUE(client.ok());
  auto a = client.Exchange(Request(kPowerOn, 1));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->data()[1], 0x68) << "the T=0 card's ATR";

  program.Write("card t1-ta1\n");
  EXPECT_EQ(program.ReadLine(), "ok");
  // Each exchange uses a new sequence number.
  a = client.Exchange(Request(kPowerOn, 2));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->data()[2], 0x96) << "TA1";
  program.Write("remove\n");
  EXPECT_EQ(program.ReadLine(), "ok");
  a = client.Exchange(Request(kPowerOn, 3));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status(), kFailed | kAbsent);
  // Two commands in one write get two reply lines, in order.
  program.Write("status\nbogus\n");
  EXPECT_EQ(program.ReadLine().rfind("family=1 powered=no", 0), 0u);
  EXPECT_EQ(program.ReadLine().rfind("error:", 0), 0u);
  program.Write("quit\n");
  EXPECT_EQ(program.ReadLine(), "bye");
  EXPECT_EQ(program.Wait(), 0);
}

TEST(EmulatorProgram, EndsOnEndOfInputAndOnSigterm) {
  {
    Program program({});
    // Reading the first line first makes sure the program is running before its input is closed or
    // it is signalled.
    ASSERT_FALSE(program.ReadLine().empty());
    program.CloseInput();
    EXPECT_EQ(program.Wait(), 0);
  }
  {
    Program program({});
    ASSERT_FALSE(program.ReadLine().empty());
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
  }
}

TEST(EmulatorProgram, WritesThePortsEntry) {
  // Naming the folder after the process id keeps concurrent test runs apart.
  const auto folder = std::filesystem::temp_directory_path() / ("emulator-ini-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto ini = folder / "VORELINK.INI";
  {
    std::ofstream seed(ini);
    // The seed file uses CRLF line ends, and its existing entry must survive the program's write.
    seed << "[SETTING]\r\nComNumber=7\r\n";
  }
  Program program({"--ini", ini.string(), "--com", "7"});
  const std::string path = program.ReadLine();
  ASSERT_FALSE(path.empty());
  std::stringstream text;
  text << std::ifstream(ini).rdbuf();
  EXPECT_NE(text.str().find("[PORTS]"), std::string::npos) << text.str();
  // The entry maps the COM number given with --com to the terminal path the program printed.
  EXPECT_NE(text.str().find("COM7=" + path), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("ComNumber=7"), std::string::npos) << "other entries are kept";
  program.CloseInput();
  EXPECT_EQ(program.Wait(), 0);
  std::filesystem::remove_all(folder);
}

TEST(EmulatorProgram, KeepsTheIdentityItIsGiven) {
  // The hex ids are given in mixed case.
  Program program({"--vid", "1a2B", "--pid", "3C4D", "--serial", "SN-7"});
  const std::string path = program.ReadLine();
  RawClient client(path);
  ASSERT_TRUE(client.ok());
  // The descriptor memory read: vendor and product id low byte first at 27.
  auto a = client.Exchange(Escape(1, 0xC3, 27, 0, 4));
  ASSERT_TRUE(a);
  // 0x1A2B and 0x3C4D come back low byte first: 2B 1A, then 4D 3C.
  EXPECT_EQ(a->data(), (Bytes{0x2B, 0x1A, 0x4D, 0x3C}));
  program.CloseInput();
  EXPECT_EQ(program.Wait(), 0);
}

TEST(EmulatorProgram, RefusesBadArguments) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--card", "sle9999"},
                                                                {"--com", "3"},
                                                                {"--answer-block", "0"},
                                                                {"--speed-code", "9"},
                                                                {"--vid", "12345"},
                                                                {"--pid", "x1"},
                                                                {"--what"}}) {
    Program program(args);
    // The first argument is printed to show which list failed to make the program exit with a
    // nonzero status.
    EXPECT_NE(program.Wait(), 0) << args[0];
  }
}

}  // namespace
}  // namespace emulator_test
