// bench_quillon_idle: the Quillon program itself, offscreen, through the
// serial bridge to the reader emulator (served by this program on a
// pseudo-terminal):
// - start-up to ready: from starting the process until the reader receives
//   the firmware version request, the last step of the main dialog's
//   initialisation before its card monitor starts (median and worst of
//   `--starts N` starts);
// - idle: the processor time Quillon uses in `--idle-seconds S` (default 60)
//   with the reader connected and no card activity, given per minute.
//
//   bench_quillon_idle [--starts N] [--idle-seconds S]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/reader_emulator.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kEscapeRequest = 0x6B;
constexpr std::size_t kEscapeCodeOffset = 11;  // 10-byte header, then the request header's 0x40, then its code
constexpr std::uint8_t kFirmwareVersionRequest = 0xA0;
constexpr auto kReadyLimit = std::chrono::seconds(30);
constexpr auto kSettle = std::chrono::seconds(5);
constexpr int kDefaultStarts = 5;
constexpr int kDefaultIdleSeconds = 60;

bool SawFirmwareRequest(const emulator::ReaderEmulator& reader) {
  for (const std::vector<std::uint8_t>& frame : reader.RecentRequests()) {
    if (frame.size() > kEscapeCodeOffset && frame[0] == kEscapeRequest &&
        frame[kEscapeCodeOffset] == kFirmwareVersionRequest) {
      return true;
    }
  }
  return false;
}

// User and system time of a process, in seconds.
double ProcessorSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);  // utime, stime
    if (index == 15) break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class QuillonProcess {
 public:
  QuillonProcess(const std::string& program, const std::string& libraryPath) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      if (text.rfind("LD_LIBRARY_PATH=", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0) environment.emplace_back(text);
    }
    environment.push_back("LD_LIBRARY_PATH=" + libraryPath);
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~QuillonProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-idle-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

int main(int argc, char** argv) {
  int starts = kDefaultStarts;
  int idleSeconds = kDefaultIdleSeconds;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--starts") starts = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--idle-seconds") idleSeconds = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::string program = (here / "quillon").string();
  const std::string libraryPath = std::string(VORELINK_DROP_IN_DIR) + ":" + QUILLON_LIBRARY_DIR;

  std::vector<double> readyMs;
  double idlePerMinute = -1;
  for (int run = 0; run < starts; ++run) {
    auto reader = emulator::ReaderEmulator::Start(emulator::Options{});
    if (!reader) return 1;
    Folder folder;
    std::ofstream(folder.path / "VORELINK.INI") << "[PORTS]\nCOM1=" << reader->DevicePath() << "\n";
    std::filesystem::current_path(folder.path);  // the program's current directory
    const auto start = Clock::now();
    QuillonProcess quillon(program, libraryPath);
    if (quillon.pid() <= 0) return 1;
    while (!SawFirmwareRequest(*reader)) {
      if (Clock::now() - start > kReadyLimit) {
        std::fprintf(stderr, "Quillon did not get ready\n");
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    readyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (run + 1 == starts) {
      std::this_thread::sleep_for(kSettle);
      const double before = ProcessorSeconds(quillon.pid());
      std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
      const double used = ProcessorSeconds(quillon.pid()) - before;
      idlePerMinute = used * 60.0 / idleSeconds;
    }
    std::filesystem::current_path(here);
  }
  std::sort(readyMs.begin(), readyMs.end());
  std::printf("| measure | value |\n|---|---|\n");
  std::printf("| start-up to ready, median of %d | %.0f ms |\n", starts, readyMs[readyMs.size() / 2]);
  std::printf("| start-up to ready, worst of %d | %.0f ms |\n", starts, readyMs.back());
  std::printf("| idle processor time, reader connected, no card activity (%d s measured) | %.3f s per minute (%.2f %% of one core) |\n",
              idleSeconds, idlePerMinute, idlePerMinute / 60.0 * 100.0);
  return 0;
}
