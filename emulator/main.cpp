// quillon-reader-emulator: a reader on a pseudo-terminal for the bridge, the
// demo and benchmarks. See emulator/README.md.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "emulator/console.h"
#include "emulator/reader_emulator.h"
#include "platform/profile_file.h"

namespace {

// The longest command line kept. Characters beyond it, up to the newline, are discarded and the
// line is answered with an error.
constexpr std::size_t kMaxLine = 1024;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr int kHexBase = 16;

// A self-pipe: the signal handler writes to end 1 and the command loop polls end 0, so a signal
// ends the loop without the handler doing any other work.
int g_signalPipe[2] = {-1, -1};

// Only write is called here because it is async-signal-safe. The pipe is non-blocking, so when it
// is full the byte is dropped instead of blocking the handler; a readable pipe already signals the
// loop.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void Usage() {
  std::fputs(emulator::ProgramUsage().c_str(), stderr);
}

// Accepts only when from_chars consumes the whole text, so "12x", an empty string or a value out
// of range for T all fail.
template <typename T>
bool ParseNumber(std::string_view text, T& out, int base = 10) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// An empty reply prints nothing, which is how blank command lines stay unanswered.
void Reply(const std::string& text) {
  if (text.empty()) return;
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Reads commands until "quit", end of input or a signal.
void CommandLoop(emulator::ReaderEmulator& reader) {
  std::string line;
  bool overlong = false;
  char buffer[256];
  while (true) {
    // Polls stdin and the signal pipe together, with no timeout.
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The signal pipe is checked before input, so a signal wins even when a command is waiting.
    if (fds[1].revents & POLLIN) return;
    // POLLHUP and POLLERR go on to read, which then returns 0 or an error and ends the loop.
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // end of input
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c != '\n') {
        // Once the limit is hit, the rest of the line is only flagged and not stored, so the
        // buffer never grows past kMaxLine.
        if (line.size() < kMaxLine) {
          line.push_back(c);
        } else {
          overlong = true;
        }
        continue;
      }
      if (overlong) {
        Reply("error: line too long");
      } else {
        const auto reply = emulator::RunConsoleCommand(reader, line);
        Reply(reply.text);
        if (reply.quit) return;
      }
      // The line and the overlong flag are reset at every newline, whether or not a command ran.
      line.clear();
      overlong = false;
    }
  }
}

}  // namespace

// Parses the options, starts the reader and, when asked, records its device in an ini file. It
// then prints the device path and serves console commands until quit, end of input, SIGINT or
// SIGTERM.
int main(int argc, char** argv) {
  emulator::Options options;
  std::string ini;
  int com = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Options without a value are matched first. Every other option takes the next argument, so a
    // value-taking option in last place is a bad argument.
    const bool hasValue = i + 1 < argc;
    const std::string_view value = hasValue ? std::string_view(argv[i + 1]) : std::string_view();
    bool ok = true;
    if (arg == "--removed") {
      options.cardInserted = false;
    } else if (arg == "--pacing") {
      options.pacing = true;
    } else if (arg == "--monitor") {
      options.monitor = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (!hasValue) {
      ok = false;
    } else {
      // The value is consumed here, before the option name is checked, so each valued option skips
      // over its argument.
      ++i;
      if (arg == "--card") {
        const auto kind = emulator::CardKindFromName(value);
        ok = kind.has_value();
        if (ok) options.card = *kind;
      } else if (arg == "--command-block") {
        ok = ParseNumber(value, options.commandBlockSize);
      } else if (arg == "--answer-block") {
        ok = ParseNumber(value, options.answerBlockSize);
      } else if (arg == "--speed-code") {
        ok = ParseNumber(value, options.speedCode);
      } else if (arg == "--serial") {
        options.serialNumber = std::string(value);
      } else if (arg == "--vid") {
        // Vendor and product ids are read as hexadecimal without a prefix. "0x1A2B" fails because
        // from_chars stops at the x.
        ok = ParseNumber(value, options.vendorId, kHexBase);
      } else if (arg == "--pid") {
        ok = ParseNumber(value, options.productId, kHexBase);
      } else if (arg == "--image") {
        options.imageFile = std::string(value);
      } else if (arg == "--sle4442-pin") {
        const auto pin = emulator::ParseSle4442Pin(value);
        ok = pin.has_value();
        if (ok) options.sle4442Pin = *pin;
      } else if (arg == "--link") {
        options.linkPath = std::string(value);
      } else if (arg == "--ini") {
        ini = std::string(value);
      } else if (arg == "--com") {
        // COM numbers are limited to 1..255, because 0 means no --com was given.
        ok = ParseNumber(value, com) && com > 0 && com < 256;
      } else {
        ok = false;
      }
    }
    if (!ok) {
      std::fprintf(stderr, "quillon-reader-emulator: bad argument '%s'\n", argv[i]);
      Usage();
      return kExitUsage;
    }
  }
  // Both must be given or neither: an ini path with com 0, or a com number without an ini path, is
  // a usage error.
  if (ini.empty() != (com == 0)) {
    std::fputs("quillon-reader-emulator: --ini and --com go together\n", stderr);
    return kExitUsage;
  }

  // The pipe must exist before the handlers are installed, or an early signal would write to
  // descriptor -1.
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return kExitFailure;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // SIGPIPE is ignored so that writing to a closed stdout or pipe returns EPIPE instead of killing
  // the process.
  signal(SIGPIPE, SIG_IGN);

  int error = 0;
  auto reader = emulator::ReaderEmulator::Start(options, &error);
  if (!reader) {
    // When an image file was given, EINVAL from Start is reported as an image that does not match
    // the card kind.
    if (!options.imageFile.empty() && error == EINVAL) {
      std::fprintf(stderr, "quillon-reader-emulator: %s is not an image of a card of kind %s\n",
                   options.imageFile.c_str(), std::string(emulator::CardKindName(options.card)).c_str());
      return kExitFailure;
    }
    std::fprintf(stderr, "quillon-reader-emulator: cannot start: %s\n", std::strerror(error));
    return kExitFailure;
  }
  if (!ini.empty()) {
    // Writes COMn=device into the PORTS section of the ini file.
    const std::string key = "COM" + std::to_string(com);
    // The link outlives a hang-up and a comeback; the terminal does not.
    const std::string& device = options.linkPath.empty() ? reader->DevicePath() : options.linkPath;
    if (!platform::WriteProfileString(ini, "PORTS", key, device)) {
      std::fprintf(stderr, "quillon-reader-emulator: cannot write %s\n", ini.c_str());
      return kExitFailure;
    }
  }
  // The device path is the first line on stdout, before any command reply.
  Reply(reader->DevicePath());
  CommandLoop(*reader);
  // Stop runs after every way out of the loop: quit, end of input, a poll or read error, or a
  // signal.
  reader->Stop();
  return 0;
}
