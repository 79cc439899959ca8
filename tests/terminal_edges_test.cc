// The terminal at its edges: stopped and continued from outside, resized,
// too narrow for the report, without cursor addressing, with a locale that
// is named but not installed, and the key that gives no key result.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

demo::HeaderFields deletedHeader(const std::string& subject = "Door game") {
  demo::HeaderFields h;
  h.from = "Bert Caller";
  h.subject = subject;
  h.attribute = 1;
  return h;
}

void expectRunModes(const PtySession& s) {
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_FALSE(s.autowrap());
  EXPECT_EQ(s.scrollRegion(), std::make_pair(1, 24));
  EXPECT_FALSE(s.slaveTermios().c_lflag & ECHO);
}

// The state letter of /proc/PID/stat: R, S, T (stopped), ...
char processState(pid_t pid) {
  const std::string stat = demo::readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Runs the tool as a shell with job control would: as the foreground process
// group of its own under a parent in the same session. (A session leader's
// own group is orphaned, and a stop signal to it is dropped.)
PtyOptions asForegroundJob(PtyOptions options) {
  const char* launcher =
      "use POSIX qw(setpgid tcsetpgrp);"
      "$SIG{TTOU} = 'IGNORE';"
      "my $pid = fork();"
      "if ($pid == 0) { setpgid(0, 0); tcsetpgrp(0, $$); $SIG{TTOU} = 'DEFAULT'; exec @ARGV; }"
      "open(my $f, '>', $ENV{JOB_PID_FILE}); print $f $pid; close($f);"
      "waitpid($pid, 0); exit($? >> 8);";
  options.argv.insert(options.argv.begin(), {"/usr/bin/perl", "-e", launcher});
  return options;
}

TEST(TerminalEdges, StoppedFromOutsideHandsTheTerminalBackUntilContinued) {
  Installation inst;
  inst.writeHeaders({deletedHeader()});
  PtyOptions options = asForegroundJob(inst.toolOptions());
  options.env.push_back("JOB_PID_FILE=" + inst.dir().path("job.pid"));
  PtySession s(options);
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  expectRunModes(s);
  ASSERT_TRUE(s.waitFor([&inst](PtySession&) {
    return inst.dir().exists("job.pid") && !demo::readFile(inst.dir().path("job.pid")).empty();
  }));
  const pid_t tool = std::stoi(inst.dir().read("job.pid"));

  kill(tool, SIGTSTP);
  // Checked once it has stopped, so the whole hand-back is done; continued
  // only then, as a continue sent before the stop would be lost.
  ASSERT_TRUE(s.waitFor([tool](PtySession&) { return processState(tool) == 'T'; }));
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return p.cursorVisible(); }));
  expectModesAsFound(s);
  kill(tool, SIGCONT);
  // The cursor is hidden first and the region set last: wait for all of it.
  ASSERT_TRUE(s.waitFor([](PtySession& p) {
    return !p.cursorVisible() && !p.autowrap() && p.scrollRegion() == std::make_pair(1, 24);
  }));
  expectRunModes(s);
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
  expectModesAsFound(s);
}

TEST(TerminalEdges, AfterAStopTheNextScreenIsInTheToolsOwnColours) {
  // The hand-back at the stop resets the pen to the terminal's own; the
  // screens after the continue must paint theirs again, text and blanks.
  Installation inst;
  inst.writeHeaders({deletedHeader()});
  PtyOptions options = asForegroundJob(inst.toolOptions());
  options.env.push_back("JOB_PID_FILE=" + inst.dir().path("job.pid"));
  PtySession s(options);
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  ASSERT_TRUE(s.waitFor([&inst](PtySession&) {
    return inst.dir().exists("job.pid") && !demo::readFile(inst.dir().path("job.pid")).empty();
  }));
  const pid_t tool = std::stoi(inst.dir().read("job.pid"));
  kill(tool, SIGTSTP);
  ASSERT_TRUE(s.waitFor([tool](PtySession&) { return processState(tool) == 'T'; }));
  kill(tool, SIGCONT);
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return !p.cursorVisible(); }));
  s.send("n");
  ASSERT_EQ(s.waitExit(), 0);
  ASSERT_EQ(s.rowText(2), " No messages undeleted") << s.screenText();
  for (const auto& [row, column] : {std::pair{1, 40}, std::pair{2, 3}, std::pair{2, 60}}) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
    EXPECT_FALSE(s.cellFg(row, column).isDefault);
    EXPECT_EQ(s.cellFg(row, column).index, 7);
    EXPECT_FALSE(s.cellBg(row, column).isDefault);
    EXPECT_EQ(s.cellBg(row, column).index, 0);
  }
}

TEST(TerminalEdges, AWindowResizedDuringTheRunGetsItsWholeScreenBack) {
  Installation inst;
  inst.writeHeaders({deletedHeader()});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  s.resize(40, 80);
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
  expectModesAsFound(s, 40);
}

TEST(TerminalEdges, TheReportWrapsOnANarrowTerminal) {
  Installation inst;
  inst.dir().makeDirectory("c/ra/msgbase/MSGHDR.BBS");
  PtyOptions options = inst.toolOptionsAnswering("");  // no pause
  options.cols = 40;
  PtySession s(options);
  EXPECT_EQ(s.waitExit(), 0);
  std::string shown;
  for (int row = 1; row <= 25; ++row) {
    std::string text = s.rowText(row);
    text.resize(40, ' ');
    shown += text;
  }
  EXPECT_NE(shown.find("Path/File access error in module TALVIK   at address "), std::string::npos)
      << s.screenText();
  const std::size_t at = shown.find("at address ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(shown[at + 11 + 4], ':') << s.screenText();
}

TEST(TerminalEdges, ATerminalThatCannotPlaceTheCursorGetsPlainText) {
  Installation inst;
  inst.writeHeaders({deletedHeader()});
  PtyOptions options = inst.toolOptions();
  options.env = withEntry(options.env, "TERM", "TERM=dumb");
  PtySession s(options);
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.rawOutput();
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(s.rawOutput().find('\x1b'), std::string::npos) << s.rawOutput();
  EXPECT_NE(s.rawOutput().find(" No messages undeleted\r"), std::string::npos);
  EXPECT_TRUE(s.slaveTermios().c_lflag & ECHO);
}

TEST(TerminalEdges, ALocaleNamedButNotInstalledStillShowsTheGlyphs) {
  Installation inst;
  inst.writeHeaders({deletedHeader("\xb3\x01")});
  PtyOptions options = inst.toolOptions();
  options.env = withEntry(options.env, "LANG", "LANG=xx_NOWHERE.UTF-8");
  PtySession s(options);
  EXPECT_TRUE(s.waitForText(" Subject : \u2502\u263a")) << s.screenText();
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
}

TEST(TerminalEdges, XtermSendsAltAsEscapeDuringTheRunOnly) {
  Installation inst;
  inst.writeHeaders({deletedHeader()});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  const std::size_t on = s.rawOutput().find("\x1b[?1036h");
  EXPECT_NE(on, std::string::npos);
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_GT(s.rawOutput().rfind("\x1b[?1036r"), on);
}

TEST(TerminalEdges, AnyKeyEndsThePauseAlsoOneWithoutAKeyResult) {
  Installation inst;
  inst.dir().makeDirectory("c/ra/msgbase/MSGHDR.BBS");
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
  EXPECT_EQ(pressUntilExit(s, "\x1b[E"), 0);  // keypad 5
}

}  // namespace
}  // namespace talvik::test
