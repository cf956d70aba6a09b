// The runner for programs that are not ours, on programs every Debian system
// has (sh, cat, sleep): the environment it gives them, what it feeds and
// collects, and how it stops them.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using testsupport::Contains;
using testsupport::EnvironmentChange;
using testsupport::ProgramRun;
using testsupport::RunProgram;

// Bound on waiting for a running program's output.
constexpr auto kOutputLimit = std::chrono::seconds(10);
constexpr auto kOutputPoll = std::chrono::milliseconds(10);

TEST(ProgramRunner, TheProgramGetsThisEnvironmentWithTheChanges) {
  ASSERT_EQ(setenv("QUILLON_RUN_KEPT", "kept", 1), 0);
  ASSERT_EQ(setenv("QUILLON_RUN_REMOVED", "there", 1), 0);
  ASSERT_EQ(setenv("QUILLON_RUN_REPLACED", "old", 1), 0);
  const ProgramRun run = RunProgram(
      {"sh", "-c", "echo \"${QUILLON_RUN_KEPT-unset} ${QUILLON_RUN_REMOVED-unset} ${QUILLON_RUN_REPLACED-unset} "
                   "${QUILLON_RUN_ADDED-unset}\""},
      {{"QUILLON_RUN_REMOVED", std::nullopt}, {"QUILLON_RUN_REPLACED", "new"}, {"QUILLON_RUN_ADDED", "added"}});
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "kept unset new added\n");
  // The test's own environment stays as it was.
  EXPECT_STREQ(getenv("QUILLON_RUN_REMOVED"), "there");
  EXPECT_STREQ(getenv("QUILLON_RUN_REPLACED"), "old");
  EXPECT_EQ(getenv("QUILLON_RUN_ADDED"), nullptr);
  unsetenv("QUILLON_RUN_KEPT");
  unsetenv("QUILLON_RUN_REMOVED");
  unsetenv("QUILLON_RUN_REPLACED");
}

TEST(ProgramRunner, InputIsFedAndOutputAndErrorAreCollectedWithTheExitCode) {
  const ProgramRun run = RunProgram({"sh", "-c", "cat; echo problem >&2; exit 3"}, {}, "first line\nsecond\n");
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.output, "first line\nsecond\nproblem\n");
}

TEST(ProgramRunner, AProgramThatCannotBeStartedEndsWith127) {
  const ProgramRun run = RunProgram({"quillon-no-such-program-here"}, {});
  EXPECT_TRUE(run.started) << "the child ran; the program did not";
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 127);
  EXPECT_EQ(run.output, "");

  EXPECT_FALSE(RunProgram({}, {}).started) << "nothing to run";
}

// The program runs while the test acts; it is stopped when the test is done,
// even where the test process ignores SIGTERM (that disposition would be
// inherited through exec).
TEST(ProgramRunner, WhileRunningSeesTheOutputThenTheProgramIsStopped) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &previous), 0);
  bool sawReady = false;
  const ProgramRun run = RunProgram({"sh", "-c", "echo ready; exec sleep 60"}, {}, "",
                                    [&](const testsupport::OutputSoFar& output) {
                                      const auto deadline = std::chrono::steady_clock::now() + kOutputLimit;
                                      while (!sawReady && std::chrono::steady_clock::now() < deadline) {
                                        sawReady = Contains(output(), "ready");
                                        std::this_thread::sleep_for(kOutputPoll);
                                      }
                                    });
  sigaction(SIGTERM, &previous, nullptr);
  EXPECT_TRUE(sawReady);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.finished) << "stopped by SIGTERM, not at the time limit";
  EXPECT_EQ(run.exitCode, -1) << "ended by a signal";
  EXPECT_EQ(run.output, "ready\n");
}

TEST(ProgramRunner, AProgramStillRunningAtTheLimitIsKilled) {
  const ProgramRun run = RunProgram({"sleep", "60"}, {}, "", {}, std::chrono::seconds(1));
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(run.exitCode, -1);
}

}  // namespace
