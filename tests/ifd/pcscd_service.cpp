/*
 * Runs a pcscd of the test's own, one at a time. ServiceLock holds an flock on a shared file so
 * tests in separate processes take turns. PcscdService takes that lock, writes or uses a
 * reader.conf, forks pcscd with its output in a log, and polls the system PC/SC library until the
 * reader is listed. Stop ends the process before it frees the lock.
 */
#include "tests/ifd/pcscd_service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace ifd_tests {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSocketFolder[] = "/run/pcscd";
// Bound on the service starting and listing the reader, and on it ending.
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(20);

// Any PC/SC error, including a pcscd not yet listening, gives false, so the caller keeps polling.
// Only an exact name match gives true.
bool ListsReader(const std::string& readerName) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
  char names[1024] = {};
  DWORD length = sizeof names;
  const LONG listed = SCardListReaders(context, nullptr, names, &length);
  SCardReleaseContext(context);
  if (listed != SCARD_S_SUCCESS) return false;
  // The buffer holds NUL-terminated names ended by an empty one. The zeroed buffer makes an empty
  // list end the loop at once.
  for (const char* name = names; *name != '\0'; name += std::char_traits<char>::length(name) + 1) {
    if (name == readerName) return true;
  }
  return false;
}

}  // namespace

ServiceLock::ServiceLock() {
  fd_ = open(kServiceLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  // Waits for the test that runs a service now; each holds it for one test.
  while (flock(fd_, LOCK_EX) != 0) {
    // A signal interrupting the wait retries. Any other error leaves held_ false, which
    // StartWithConfig reports as "no lock".
    if (errno != EINTR) return;
  }
  held_ = true;
}

ServiceLock::~ServiceLock() {
  if (fd_ < 0) return;
  if (held_) flock(fd_, LOCK_UN);
  close(fd_);
}

bool PcscdService::Start(const std::filesystem::path& folder, const std::string& device,
                         const std::string& driverPath) {
  const std::filesystem::path config = folder / "reader.conf";
  {
    std::ofstream out(config);
    out << "FRIENDLYNAME \"" << kFriendlyName << "\"\n"
        << "DEVICENAME " << device << "\n"
        << "LIBPATH " << driverPath << "\n";
  }
  return StartWithConfig(folder, config);
}

bool PcscdService::StartWithConfig(const std::filesystem::path& folder, const std::filesystem::path& config,
                                   const std::string& readerName) {
  lock_ = std::make_unique<ServiceLock>();
  if (!lock_->Held()) {
    failure_ = "no lock";
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(kSocketFolder, error);
  log_ = folder / "pcscd.log";
  // These are built before fork, so the child only passes their c_str() to open and execlp.
  const std::string configText = config.string();
  const std::string logText = log_.string();
  pid_ = fork();
  if (pid_ == 0) {
    const int logFd = open(logText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (logFd >= 0) {
      dup2(logFd, STDOUT_FILENO);
      dup2(logFd, STDERR_FILENO);
    }
    // With -f pcscd stays in the foreground, so pid_ is pcscd itself and Stop can signal it. If
    // exec fails, the child exits with 127 and Running sees the service as ended.
    execlp("pcscd", "pcscd", "-f", "-c", configText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) {
    failure_ = "fork failed";
    return false;
  }
  const auto deadline = Clock::now() + kStartLimit;
  while (Clock::now() < deadline) {
    // Checked first, so a pcscd that died fails at once, with its log, instead of after
    // kStartLimit.
    if (!Running()) {
      failure_ = "pcscd ended:\n" + Log();
      return false;
    }
    if (ListsReader(readerName)) return true;
    std::this_thread::sleep_for(kPollStep);
  }
  failure_ = "pcscd did not list the reader:\n" + Log();
  return false;
}

bool PcscdService::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void PcscdService::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kStopLimit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(kPollStep);
    }
    pid_ = -1;
  }
  // Released even when no process ran, so a failed start still frees the lock for the next test.
  lock_.reset();
}

std::string PcscdService::Log() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ifd_tests
