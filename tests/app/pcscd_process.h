// pcscd as a process of a test or benchmark of its own: started in the
// foreground with a configuration folder of its own (so the readers the
// machine has configured stay out), stopped by its process id. One pcscd
// serves the socket at a time: an exclusive lock on kPcscdLockFile is held
// from before the start until after the stop.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <PCSC/winscard.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillon {

inline constexpr const char* kPcscdLockFile = "/tmp/quillon-pcscd.lock";
inline constexpr const char* kPcscdSocketFolder = "/run/pcscd";
inline constexpr std::chrono::milliseconds kPcscdStopLimit{3000};
// How long to wait for another pcscd's user to give the lock back.
inline constexpr std::chrono::seconds kPcscdLockLimit{45};
inline constexpr std::chrono::milliseconds kPcscdPause{10};

class PcscdProcess {
 public:
  // `configFolder` is handed to pcscd's -c; it holds the reader
  // configurations this pcscd serves (none when empty). `extraEnvironment`
  // ("NAME=value") is added to the service's environment.
  explicit PcscdProcess(const std::filesystem::path& configFolder,
                        const std::vector<std::string>& extraEnvironment = {}) {
    lock_ = ::open(kPcscdLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ < 0 || !TakeLock()) return;
    std::error_code ignored;
    std::filesystem::create_directories(kPcscdSocketFolder, ignored);
    std::vector<std::string> arguments = {"pcscd", "-f", "-c", configFolder.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its log lines are not the test's output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "pcscd", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~PcscdProcess() {
    Stop();
    if (lock_ >= 0) ::close(lock_);  // gives the lock back
  }
  PcscdProcess(const PcscdProcess&) = delete;
  PcscdProcess& operator=(const PcscdProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False when another user kept the lock beyond kPcscdLockLimit (no pcscd was started).
  bool locked() const { return locked_; }

  // Waits, at most `limit`, until the service answers a context request.
  bool Ready(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const {
    if (pid_ <= 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      SCARDCONTEXT context = 0;
      if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) == SCARD_S_SUCCESS) {
        SCardReleaseContext(context);
        return true;
      }
      std::this_thread::sleep_for(kPcscdPause);
    }
    return false;
  }

  // SIGTERM, then SIGKILL when it has not ended within kPcscdStopLimit.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPcscdStopLimit;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(kPcscdPause);
    }
    pid_ = -1;
  }

 private:
  bool TakeLock() {
    const auto deadline = std::chrono::steady_clock::now() + kPcscdLockLimit;
    while (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPcscdPause * 10);
    }
    locked_ = true;
    return true;
  }

  int lock_ = -1;
  bool locked_ = false;
  pid_t pid_ = -1;
};

}  // namespace quillon
