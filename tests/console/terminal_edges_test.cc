// The terminal at its edges: stopped and continued from outside, resized,
// too narrow for the report, without cursor addressing, with a locale that
// is named but not installed, and the key that gives no key result.
#include <signal.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/processes.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"
#include "tests/support/screens.h"
#include "tests/support/shell_jobs.h"
#include "tests/support/strace_runs.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

// Stops the tool from outside and waits until it has stopped.
bool stopFromOutside(PtySession& s, pid_t tool) {
  kill(tool, SIGTSTP);
  return s.waitFor([tool](PtySession&) { return processState(tool) == 'T'; });
}

TEST(TerminalEdges, StoppedFromOutsideHandsTheTerminalBackUntilContinued) {
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  PtySession s(asForegroundJob(inst.toolOptions(), inst.dir().path("job.pid")));
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  expectRunModes(s);
  const pid_t tool = jobPid(s, inst.dir().path("job.pid"));
  ASSERT_GT(tool, 0);

  // Checked once it has stopped, so the whole hand-back is done; continued
  // only then, as a continue sent before the stop would be lost.
  ASSERT_TRUE(stopFromOutside(s, tool));
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return p.cursorVisible(); }));
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
  kill(tool, SIGCONT);
  // The cursor is hidden first and the region set last: wait for all of it.
  ASSERT_TRUE(s.waitFor([](PtySession& p) {
    return !p.cursorVisible() && !p.autowrap() && p.scrollRegion() == std::make_pair(1, 24);
  }));
  expectRunModes(s);
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
}

// The numbers, among the tool's writes in `log` (strace's, one call a line),
// of those that show the cursor again: each hands the terminal back.
std::vector<int> handBackWrites(const std::string& log) {
  std::istringstream in(log);
  std::vector<int> numbers;
  int write = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("write(", 0) != 0) continue;
    ++write;
    if (line.find("\\33[?25h") != std::string::npos) numbers.push_back(write);
  }
  return numbers;
}

// Whether, in `log`, anything between the continue and the next write that
// hands the terminal back takes the run's modes again (hides the cursor).
bool modesTakenAgainAfterContinue(const std::string& log) {
  const std::size_t continued = log.find("--- SIGCONT");
  if (continued == std::string::npos) return false;
  std::istringstream in(log.substr(continued));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("write(", 0) != 0) continue;
    if (line.find("\\33[?25l") != std::string::npos) return true;
    if (line.find("\\33[?25h") != std::string::npos) return false;
  }
  return false;
}

TEST(TerminalEdges, AContinueAsTheRunHandsTheTerminalBackTakesNothingBack) {
  // strace sends the continue as the write that leaves the run's modes
  // starts: before the hand-over to the index command, and at the end.
  // From that write on the terminal is being given back, and a continue
  // must not take the run's modes again: one that came just after the
  // write would leave the cursor hidden, autowrap off and the region set.
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  Installation inst;
  const std::string log = inst.dir().path("writes.log");
  const std::vector<std::string> writes = {"-qq", "-s", "65536", "-o", log, "-e", "trace=write"};
  inst.writeHeaders({kDeletedHeader});
  {
    PtySession s(underStrace(inst.toolOptionsAnswering("y"), writes));
    ASSERT_EQ(s.waitExit(30s), 0) << s.screenText();
  }
  const std::vector<int> handBacks = handBackWrites(inst.dir().read("writes.log"));
  ASSERT_EQ(handBacks.size(), 2u) << inst.dir().read("writes.log");
  for (const int write : handBacks) {
    SCOPED_TRACE("continued at write " + std::to_string(write));
    inst.writeHeaders({kDeletedHeader});
    std::vector<std::string> arguments = writes;
    arguments.push_back("-e");
    arguments.push_back("inject=write:signal=SIGCONT:when=" + std::to_string(write));
    PtySession s(underStrace(inst.toolOptionsAnswering("y"), arguments));
    ASSERT_EQ(s.waitExit(30s), 0) << s.screenText();
    const std::string calls = inst.dir().read("writes.log");
    ASSERT_NE(calls.find("--- SIGCONT"), std::string::npos) << "never continued";
    EXPECT_FALSE(modesTakenAgainAfterContinue(calls)) << calls;
    EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
    EXPECT_EQ(s.rowText(2), " Finished") << s.screenText();
  }
}

TEST(TerminalEdges, AfterAStopTheNextScreenIsInTheToolsOwnColours) {
  // The hand-back at the stop resets the pen to the terminal's own; the
  // screens after the continue must paint theirs again, text and blanks.
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  PtySession s(asForegroundJob(inst.toolOptions(), inst.dir().path("job.pid")));
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  const pid_t tool = jobPid(s, inst.dir().path("job.pid"));
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(stopFromOutside(s, tool));
  kill(tool, SIGCONT);
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return !p.cursorVisible(); }));
  s.send("n");
  ASSERT_EQ(s.waitExit(), 0);
  ASSERT_EQ(s.rowText(2), " No messages undeleted") << s.screenText();
  for (const auto& [row, column] : {std::pair{1, 40}, std::pair{2, 3}, std::pair{2, 60}}) {
    expectToolColours(s, row, column);
  }
}

TEST(TerminalEdges, AWindowResizedDuringTheRunGetsItsWholeScreenBack) {
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  s.resize(40, 80);
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes(), 40));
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
  EXPECT_NE(shown.find(reportText("Path/File access error")), std::string::npos)
      << s.screenText();
  const std::size_t at = shown.find("at address ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(shown[at + 11 + 4], ':') << s.screenText();
}

TEST(TerminalEdges, ADumbTerminalOrAnUninstalledLocaleStillGetsTheDialogue) {
  struct Case {
    const char* label;
    const char* name;  // of the environment entry changed
    const char* entry;
    std::string subject;
    const char* question;  // what stands on the screen when it asks
    std::function<void(const PtySession&)> afterwards;
  };
  const Case cases[] = {
      // No cursor addressing: plain text.
      {"TERM=dumb", "TERM", "TERM=dumb", kDeletedHeader.subject, "Undelete ?",
       [](const PtySession& s) {
         EXPECT_EQ(s.rawOutput().find('\x1b'), std::string::npos) << s.rawOutput();
         EXPECT_NE(s.rawOutput().find(" No messages undeleted\r"), std::string::npos);
         EXPECT_TRUE(s.slaveTermios().c_lflag & ECHO);
       }},
      // Named but not installed: the glyphs still show.
      {"LANG=xx_NOWHERE.UTF-8", "LANG", "LANG=xx_NOWHERE.UTF-8", "\xb3\x01",
       " Subject : \u2502\u263a", [](const PtySession&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Installation inst;
    demo::HeaderFields header = kDeletedHeader;
    header.subject = c.subject;
    inst.writeHeaders({header});
    PtyOptions options = inst.toolOptions();
    options.env = withEntry(options.env, c.name, c.entry);
    PtySession s(options);
    ASSERT_TRUE(s.waitForText(c.question)) << s.screenText() << "\n--- raw:\n" << s.rawOutput();
    s.send("n");
    EXPECT_EQ(s.waitExit(), 0);
    c.afterwards(s);
  }
}

TEST(TerminalEdges, XtermSendsAltAsEscapeDuringTheRunOnly) {
  for (const char* term : {"xterm-256color", "xterm"}) {
    SCOPED_TRACE(term);
    Installation inst;
    inst.writeHeaders({kDeletedHeader});
    PtyOptions options = inst.toolOptions();
    options.env = withEntry(options.env, "TERM", std::string("TERM=") + term);
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
    const std::size_t on = s.rawOutput().find("\x1b[?1036h");
    EXPECT_NE(on, std::string::npos);
    EXPECT_TRUE(s.metaSendsEscape());
    s.send("n");
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_GT(s.rawOutput().rfind("\x1b[?1036r"), on);
    EXPECT_FALSE(s.metaSendsEscape()) << "left on after the run";
  }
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
