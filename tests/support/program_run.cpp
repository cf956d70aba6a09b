/*
 * Starts a program in a child process with an edited copy of this process's environment, with its
 * standard input on one pipe and its output and errors together on another, and stops it at a
 * deadline. RunProgram builds the argument and environment arrays before forking, writes the
 * input, then closes the child's input. A reader thread appends output under a mutex while the
 * optional callback reads copies of it. The main thread reaps the child by polling until the
 * deadline, then joins the reader and fills ProgramRun.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Step of the wait for the program's end.
constexpr auto kReapStep = std::chrono::milliseconds(10);
constexpr std::size_t kReadChunk = 4096;
// What the child returns when the program cannot be started, as shells do.
constexpr int kExitNotStarted = 127;

// This process's environment with `changes` applied, as "NAME=value" texts.
std::vector<std::string> ChangedEnvironment(const std::vector<EnvironmentChange>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An entry with no '=' gives npos here, so the whole text counts as its name.
    const std::string name = text.substr(0, text.find('='));
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const EnvironmentChange& change) { return change.name == name; });
    // Entries named in any change are dropped here, so a removal leaves them out and a replacement
    // is appended below without a duplicate.
    if (!changed) result.push_back(text);
  }
  for (const EnvironmentChange& change : changes) {
    if (change.value) result.push_back(change.name + "=" + *change.value);
  }
  return result;
}

// The pointers point into the strings' own buffers, with a final null as exec expects, so `texts`
// must outlive the result and stay unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void CloseBoth(const std::array<int, 2>& pipe) {
  close(pipe[0]);
  close(pipe[1]);
}

}  // namespace

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<EnvironmentChange>& environment,
                      const std::string& input, const std::function<void(const OutputSoFar&)>& whileRunning,
                      std::chrono::seconds limit) {
  ProgramRun run;
  if (argv.empty()) return run;
  // Everything the child needs is made before the fork: between fork and exec
  // a child of a threaded process may not allocate.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = ChangedEnvironment(environment);
  const std::vector<char*> args = Pointers(arguments);
  const std::vector<char*> envp = Pointers(variables);

  std::array<int, 2> toChild{};
  std::array<int, 2> fromChild{};
  // O_CLOEXEC keeps the pipe ends out of the started program; the dup2 copies do not carry the
  // flag, so only standard input, output and error stay open there.
  if (pipe2(toChild.data(), O_CLOEXEC) != 0) return run;
  if (pipe2(fromChild.data(), O_CLOEXEC) != 0) {
    CloseBoth(toChild);
    return run;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    dup2(fromChild[1], STDERR_FILENO);
    // A disposition of "ignore" survives exec: give the program the default.
    signal(SIGTERM, SIG_DFL);
    execvpe(args[0], args.data(), envp.data());
    _exit(kExitNotStarted);
  }
  close(toChild[0]);
  close(fromChild[1]);
  if (child < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return run;
  }
  run.started = true;
  if (!input.empty()) {
    [[maybe_unused]] const ssize_t written = write(toChild[1], input.data(), input.size());
  }
  // Closing the write end gives the program end of file, so a program like cat can finish.
  close(toChild[1]);

  std::mutex outputMutex;
  std::string output;  // guarded by outputMutex
  const auto deadline = Clock::now() + limit;
  std::thread reader([&] {
    std::array<char, kReadChunk> buffer{};
    for (;;) {
      // The time left bounds each poll: 500 ms before the deadline, poll waits at most 500 ms, so
      // the reader stops even while the pipe stays open.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd fd{fromChild[0], POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = read(fromChild[0], buffer.data(), buffer.size());
      // A read of 0 means every write end is closed.
      if (n <= 0) break;
      std::lock_guard lock(outputMutex);
      output.append(buffer.data(), static_cast<std::size_t>(n));
    }
  });
  if (whileRunning) {
    // The callback receives a function that copies the output under the lock, so repeated calls
    // see growing text without racing the reader.
    whileRunning([&] {
      std::lock_guard lock(outputMutex);
      return output;
    });
    kill(child, SIGTERM);
  }
  int status = 0;
  bool ended = false;
  while (!ended) {
    // With WNOHANG the call returns 0 while the child runs, so the end is noticed within about one
    // kReapStep.
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
    } else if (Clock::now() >= deadline) {
      // `ended` stays false here, so the result reports the time limit.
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
  // A program ended by a signal, such as the SIGTERM above, is not WIFEXITED and also gives -1.
  run.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace testsupport
