// The tool as a job of an interactive shell: stopped in ways it cannot see
// coming and brought back with fg, also while the index command runs.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/processes.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"
#include "tests/support/shell_jobs.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

// As screen rows read it back: without its trailing blank.
constexpr const char* kPrompt = "job$";

// The tool started from an interactive bash with job control, as a sysop
// types it; the shell's pid is the session's.
class ShellJob {
 public:
  explicit ShellJob(const Installation& inst)
      : session_(interactiveShell(inst.toolOptions(), kPrompt)) {}

  PtySession& session() { return session_; }

  // Types the tool's name at the prompt and waits for its question.
  ::testing::AssertionResult startTool() {
    if (!session_.waitForText(kPrompt, 10s)) {
      return ::testing::AssertionFailure() << "no prompt:\n" << session_.screenText();
    }
    session_.send(std::string(TALVIK_BINARY) + "\r");
    if (!session_.waitForText("  Undelete ?", 10s)) {
      return ::testing::AssertionFailure() << "no question:\n" << session_.screenText();
    }
    toolPid_ = toolChildOf(session_.pid());
    if (toolPid_ <= 0) return ::testing::AssertionFailure() << "the tool is no child of the shell";
    return ::testing::AssertionSuccess();
  }

  pid_t tool() const { return toolPid_; }

  // Stopped by a signal it cannot catch, seen by the shell.
  ::testing::AssertionResult stopUncaught() {
    ::kill(toolPid_, SIGSTOP);
    return waitUntilStopped();
  }

  // The shell has seen the job stop and shows its prompt again.
  ::testing::AssertionResult waitUntilStopped() {
    if (!eventually([this] { return processState(toolPid_) == 'T'; })) {
      return ::testing::AssertionFailure() << "the tool did not stop";
    }
    if (!session_.waitForText("Stopped", 10s)) {
      return ::testing::AssertionFailure() << "the shell did not see the job stop:\n"
                                           << session_.screenText();
    }
    return ::testing::AssertionSuccess();
  }

 private:
  PtySession session_;
  pid_t toolPid_ = -1;
};

// The tool's own modes, told apart from readline's at the shell's prompt,
// which also turns echo and line editing off but keeps the signal keys.
bool inToolModes(PtySession& s) {
  const tcflag_t local = s.slaveTermios().c_lflag;
  return (local & (ISIG | ICANON | ECHO)) == 0;
}

// Stopped, or a shell that waits in vfork (state D) for a child that the
// stop caught before its exec: that shell cannot run on either way.
bool heldStill(pid_t pid) {
  const char state = processState(pid);
  if (state == 'T') return true;
  if (state != 'D') return false;
  for (pid_t child : childrenOf(pid)) {
    if (processState(child) == 'T') return true;
  }
  return false;
}

bool undeleted(const Installation& inst) {
  const std::string bytes = inst.headerBytes();
  return bytes.size() > 24 && (bytes[24] & 1) == 0;
}

TEST(JobControl, AfterAStopItCannotCatchFgGivesTheToolItsModesBack) {
  if (bashPath().empty()) GTEST_SKIP() << "needs bash for a shell with job control";
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  ShellJob job(inst);
  PtySession& s = job.session();
  ASSERT_TRUE(job.startTool());

  ASSERT_TRUE(job.stopUncaught());
  s.send("fg\r");
  // Without its modes back a y waits for Enter and shows on the screen.
  ASSERT_TRUE(s.waitFor(inToolModes, 10s)) << s.screenText();
  s.send("y");
  EXPECT_TRUE(s.waitForText(" Undeleted  1  File(s)", 10s)) << s.screenText();
  EXPECT_TRUE(undeleted(inst));
  EXPECT_TRUE(eventually([&] { return processEnded(job.tool()); }));
  EXPECT_EQ(inst.utilityLog(), "index\n");
}

TEST(JobControl, ContinuedInTheBackgroundItLeavesTheTerminalToTheShellUntilFg) {
  if (bashPath().empty()) GTEST_SKIP() << "needs bash for a shell with job control";
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  ShellJob job(inst);
  PtySession& s = job.session();
  ASSERT_TRUE(job.startTool());

  ASSERT_TRUE(job.stopUncaught());
  s.send("bg\r");
  // Wanting its modes back, the job is stopped by the terminal instead of
  // changing them under the shell.
  // bash names the job with a trailing & once it has sent the continue.
  ASSERT_TRUE(s.waitForText(" &", 10s)) << s.screenText();
  ASSERT_TRUE(eventually([&] { return processState(job.tool()) == 'T'; })) << "not stopped again";
  s.send("jobs\r");
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return occurrences(p.screenText(), "Stopped") >= 2; },
                        10s))
      << s.screenText();
  EXPECT_FALSE(inToolModes(s));
  s.send("fg\r");
  ASSERT_TRUE(s.waitFor(inToolModes, 10s)) << s.screenText();
  s.send("y");
  EXPECT_TRUE(s.waitForText(" Undeleted  1  File(s)", 10s)) << s.screenText();
  EXPECT_TRUE(undeleted(inst));
}

TEST(JobControl, CtrlZWhileTheIndexCommandRunsStopsTheJobAndFgFinishesIt) {
  if (bashPath().empty()) GTEST_SKIP() << "needs bash for a shell with job control";
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  // A utility that notes its pid and waits for the test's word.
  const std::string started = inst.dir().path("started");
  const std::string go = inst.dir().path("go");
  demo::writeFile(inst.dir().path("bin/ramsg"),
                  "#!/bin/sh\n"
                  "echo $$ > '" + started + "'\n"
                  "i=0\n"
                  "while [ ! -e '" + go + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                  "echo \"$*\" >> '" + inst.dir().path("ramsg.log") + "'\n");
  ASSERT_EQ(::chmod(inst.dir().path("bin/ramsg").c_str(), 0755), 0);
  ShellJob job(inst);
  PtySession& s = job.session();
  ASSERT_TRUE(job.startTool());
  s.send("y");
  ASSERT_TRUE(s.waitFor([&](PtySession&) {
    return inst.dir().exists("started") && !inst.dir().read("started").empty();
  }, 10s));
  const pid_t utility = std::atoi(inst.dir().read("started").c_str());

  s.send("\x1a");  // Ctrl-Z: the terminal stops its foreground group
  ASSERT_TRUE(job.waitUntilStopped());
  // The utility's stop can land a moment after the tool's.
  EXPECT_TRUE(eventually([&] { return heldStill(utility); }))
      << "the utility runs on: " << processState(utility);
  s.send("fg\r");
  ASSERT_TRUE(eventually([&] {
    return processState(job.tool()) != 'T' && !heldStill(utility);
  })) << "not continued";
  inst.dir().write("go", "");
  EXPECT_TRUE(s.waitForText(" Undeleted  1  File(s)", 10s)) << s.screenText();
  EXPECT_TRUE(eventually([&] { return processEnded(job.tool()); }));
  EXPECT_EQ(inst.utilityLog(), "index\n");
  EXPECT_TRUE(undeleted(inst));
}

}  // namespace
}  // namespace talvik::test
