#include "tests/ifd/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace ifd_tests {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReapStep = std::chrono::milliseconds(10);

}  // namespace

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input,
                      const std::function<void(const OutputSoFar&)>& whileRunning, std::chrono::seconds limit) {
  ProgramRun run;
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return run;
  if (pipe2(fromChild, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    dup2(fromChild[1], STDERR_FILENO);
    // A disposition of "ignore" survives exec: give the program the default.
    signal(SIGTERM, SIG_DFL);
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("LD_PRELOAD");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  run.started = child > 0;
  if (!input.empty()) {
    [[maybe_unused]] const ssize_t written = write(toChild[1], input.data(), input.size());
  }
  close(toChild[1]);

  std::mutex outputMutex;
  std::string output;  // guarded by outputMutex
  const auto deadline = Clock::now() + limit;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd fd{fromChild[0], POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(outputMutex);
      output.append(buffer, static_cast<std::size_t>(n));
    }
  });
  if (whileRunning && run.started) {
    whileRunning([&] {
      std::lock_guard lock(outputMutex);
      return output;
    });
    kill(child, SIGTERM);
  }
  int status = 0;
  bool ended = false;
  while (!ended) {
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
    } else if (Clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    } else {
      std::this_thread::sleep_for(kReapStep);
    }
  }
  reader.join();
  close(fromChild[0]);
  run.output = output;
  run.finished = ended;
  run.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace ifd_tests
