// Running a program that is not ours (opensc-tool, scriptor, pcsc_scan,
// python3) with the system's PC/SC library, bounded in time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ifd_tests {

// Bound on one program's run.
inline constexpr auto kProgramTimeLimit = std::chrono::seconds(30);

struct ProgramRun {
  bool started = false;
  bool finished = false;  // false: stopped at the time limit
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs `argv` without LD_LIBRARY_PATH (so the system's libpcsclite.so.1 is
// the one loaded), feeding `input` on standard input. `whileRunning`, when
// given, is called once the program runs, with the output so far available
// through the function it receives, and may act on the world (insert a card);
// the program is stopped with SIGTERM once `whileRunning` returns, or at
// `limit`.
using OutputSoFar = std::function<std::string()>;
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "",
                      const std::function<void(const OutputSoFar&)>& whileRunning = {},
                      std::chrono::seconds limit = kProgramTimeLimit);

bool Contains(const std::string& text, const std::string& part);

}  // namespace ifd_tests
