// Running a program that is not ours (opensc-tool, scriptor, pcsc_scan,
// python3) with the system's PC/SC library, bounded in time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace ifd_tests {

using testsupport::Contains;
using testsupport::kProgramTimeLimit;
using testsupport::OutputSoFar;
using testsupport::ProgramRun;

// Runs `argv` without LD_LIBRARY_PATH and LD_PRELOAD (so the system's
// libpcsclite.so.1 is the one loaded), feeding `input` on standard input.
// `whileRunning`, when given, is called once the program runs, with the
// output so far available through the function it receives, and may act on
// the world (insert a card); the program is stopped with SIGTERM once
// `whileRunning` returns, or at `limit`.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "",
                      const std::function<void(const OutputSoFar&)>& whileRunning = {},
                      std::chrono::seconds limit = kProgramTimeLimit);

}  // namespace ifd_tests
