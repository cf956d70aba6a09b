/*
 * Runs outside programs through the shared runner with LD_LIBRARY_PATH and LD_PRELOAD removed, so
 * they load the system PC/SC library.
 */
#include "tests/ifd/program_run.h"

namespace ifd_tests {

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input,
                      const std::function<void(const OutputSoFar&)>& whileRunning, std::chrono::seconds limit) {
  return testsupport::RunProgram(argv, {{"LD_LIBRARY_PATH", std::nullopt}, {"LD_PRELOAD", std::nullopt}}, input,
                                 whileRunning, limit);
}

}  // namespace ifd_tests
