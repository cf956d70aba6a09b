// Running a program that is not ours (opensc-tool, scriptor, pcsc_scan,
// python3) from a test, with its environment changed as the test needs (which
// PC/SC library the loader finds), bounded in time.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Bound on one program's run.
inline constexpr auto kProgramTimeLimit = std::chrono::seconds(30);

struct ProgramRun {
  bool started = false;
  bool finished = false;  // false: stopped at the time limit
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// One change to the program's environment: the variable set to `value`, or
// removed when there is none.
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;
};

// Runs `argv` (found on PATH) with this process's environment changed by
// `environment`, feeding `input` on standard input; standard output and error
// are collected until the program closes them or `limit` passes.
// `whileRunning`, when given, is called once the program runs, with the
// output so far available through the function it receives, and may act on
// the world (insert a card); the program is stopped with SIGTERM once
// `whileRunning` returns. A program still running at `limit` is killed.
using OutputSoFar = std::function<std::string()>;
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<EnvironmentChange>& environment,
                      const std::string& input = "",
                      const std::function<void(const OutputSoFar&)>& whileRunning = {},
                      std::chrono::seconds limit = kProgramTimeLimit);

bool Contains(const std::string& text, const std::string& part);

}  // namespace testsupport
