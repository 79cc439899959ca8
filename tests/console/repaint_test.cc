// The screen drawn again whole: after a stop and a continue, whatever the
// shell or another program wrote meanwhile, and after the window was
// resized, where the part of the screen that fits the new window is shown
// and nothing of the old picture beside it. The question still answers.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/process_state.h"
#include "tests/support/processes.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "tests/support/shell_jobs.h"
#include "tests/support/terminal_types.h"
#include "tests/support/terminfo_entry.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
using demo::HeaderFields;

const HeaderFields kAsked{.from = "Bert Caller", .to = "Anna Sysop", .date = "12-02-26",
                          .time = "21:40", .subject = "Door game keeps hanging up", .area = 3,
                          .attribute = 1};

// What another program leaves on the screen: text in its own colours on
// rows the tool leaves blank, the last row too, and the screen cleared.
const char* const kScribble =
    "\x1b[m\x1b[H\x1b[2Jjob$ kill -TSTP\r\n"
    "\x1b[41;33m[1]+ Stopped\x1b[m\x1b[15;30Hleft over\x1b[25;1Hbottom row";

// The rows of a screen text, empty ones at its end included.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> rows(1);
  for (char c : text) {
    if (c == '\n') {
      rows.emplace_back();
    } else {
      rows.back() += c;
    }
  }
  return rows;
}

// The top left `rows` by `cols` of a screen of ASCII rows, as a window of
// that size shows it.
std::string fitted(const std::vector<std::string>& full, int rows, int cols) {
  std::vector<std::string> shown;
  for (std::size_t row = 0; row < full.size() && row < static_cast<std::size_t>(rows); ++row) {
    shown.push_back(full[row].substr(0, static_cast<std::size_t>(cols)));
  }
  return screen(shown, static_cast<std::size_t>(rows));
}

class TerminalType : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!readTerminfoEntry(GetParam(), {})) {
      GTEST_SKIP() << "no terminfo entry for " << GetParam() << " (it comes with ncurses-term)";
    }
  }

  PtyOptions options(const Installation& inst) const {
    PtyOptions o = inst.toolOptions();
    o.env = withEntry(o.env, "TERM", "TERM=" + GetParam());
    return o;
  }
};

TEST_P(TerminalType, AfterAStopAndAContinueTheQuestionIsWholeAgainAndAnswers) {
  Installation inst;
  inst.writeHeaders({kAsked});
  PtySession s(asForegroundJob(options(inst), inst.dir().path("job.pid")));
  const std::string asked = screen(headerRows(kAsked));
  // The print position stands below the question, at column 1.
  ASSERT_TRUE(showsScreen(s, asked, std::make_pair(11, 1)));
  const pid_t tool = jobPid(s, inst.dir().path("job.pid"));
  ASSERT_GT(tool, 0);

  ::kill(tool, SIGTSTP);
  ASSERT_TRUE(eventually([tool] { return processState(tool) == 'T'; }));
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return p.cursorVisible(); }));
  s.writeToScreen(kScribble);
  ASSERT_TRUE(s.waitForText("bottom row")) << s.screenText();

  ::kill(tool, SIGCONT);
  // Every cell as before, the cursor back at the print position.
  ASSERT_TRUE(showsScreen(s, asked, std::make_pair(11, 1)));
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return !p.cursorVisible(); }));
  expectRunModes(s, {1, 24});
  if (GetParam() != "vt100") {  // vt100 has no colours of its own
    for (const auto& [row, col] : {std::pair{3, 2}, std::pair{2, 1}, std::pair{15, 35},
                                   std::pair{25, 1}, std::pair{25, 80}}) {
      expectToolColours(s, row, col);
    }
  }
  EXPECT_TRUE(waitUntilItWaitsForAKey(tool));

  s.send("n");
  EXPECT_TRUE(showsScreen(s, summaryScreen(0)));
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes({kAsked}));
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
}

TEST_P(TerminalType, AKeyTypedWhileStoppedAnswersOnceContinued) {
  Installation inst;
  inst.writeHeaders({kAsked});
  PtySession s(asForegroundJob(options(inst), inst.dir().path("job.pid")));
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  const pid_t tool = jobPid(s, inst.dir().path("job.pid"));
  ASSERT_GT(tool, 0);
  ::kill(tool, SIGTSTP);
  ASSERT_TRUE(eventually([tool] { return processState(tool) == 'T'; }));
  s.writeToScreen(kScribble);
  s.send("y");
  ::kill(tool, SIGCONT);
  EXPECT_TRUE(showsScreen(s, summaryScreen(1))) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);
  HeaderFields undeleted = kAsked;
  undeleted.attribute = 0;
  EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes({undeleted}));
}

TEST_P(TerminalType, StoppedAndBroughtBackWithFgInAShellTheQuestionIsWholeAgain) {
  if (bashPath().empty()) GTEST_SKIP() << "needs bash for a shell with job control";
  Installation inst;
  inst.writeHeaders({kAsked});
  PtySession s(interactiveShell(options(inst), "job$"));
  ASSERT_TRUE(s.waitForText("job$", 10s)) << s.screenText();
  s.send(std::string(TALVIK_BINARY) + "\r");
  const std::string asked = screen(headerRows(kAsked));
  ASSERT_TRUE(showsScreen(s, asked));
  const pid_t tool = toolChildOf(s.pid());
  ASSERT_GT(tool, 0);

  ::kill(tool, SIGTSTP);
  ASSERT_TRUE(eventually([tool] { return processState(tool) == 'T'; }));
  ASSERT_TRUE(s.waitForText("Stopped", 10s)) << s.screenText();
  s.send("fg\r");
  // The shell's lines, its prompt and the job's name it prints on fg are
  // all gone again.
  ASSERT_TRUE(showsScreen(s, asked, std::make_pair(11, 1)));
  expectRunModes(s, {1, 24});
  s.send("n");
  EXPECT_TRUE(s.waitForText(" No messages undeleted", 10s)) << s.screenText();
  EXPECT_TRUE(eventually([&] { return processEnded(tool); }));
  EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes({kAsked}));
}

struct Window {
  int rows;
  int cols;
};

std::string describe(Window w) { return std::to_string(w.rows) + "x" + std::to_string(w.cols); }

// Larger, smaller, shorter than the question, narrower and taller.
const Window kWindows[] = {{40, 100}, {20, 60}, {8, 30}, {30, 40}};

std::pair<int, int> regionFor(Window w) { return {1, w.rows >= 25 ? 24 : w.rows}; }

TEST_P(TerminalType, AResizedWindowShowsThePartThatFitsAndNothingElse) {
  for (const Window w : kWindows) {
    SCOPED_TRACE(describe(w));
    Installation inst;
    inst.writeHeaders({kAsked});
    PtySession s(options(inst));
    ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
    const std::vector<std::string> asked = lines(screen(headerRows(kAsked)));
    s.writeToScreen(kScribble);
    ASSERT_TRUE(s.waitForText("bottom row")) << s.screenText();

    s.resize(w.rows, w.cols);
    ASSERT_TRUE(showsScreen(s, fitted(asked, w.rows, w.cols)));
    expectRunModes(s, regionFor(w));
    if (GetParam() != "vt100" && w.cols >= 2) expectToolColours(s, 3, 2);
    // The wait goes on, without spinning.
    EXPECT_TRUE(waitUntilItWaitsForAKey(s.pid()));

    // Once more, with something written beyond the old window's edge.
    s.writeToScreen("\x1b[" + std::to_string(w.rows) + ";" + std::to_string(w.cols - 5) + "Hjunk");
    ASSERT_TRUE(s.waitForText("junk")) << s.screenText();
    const Window again{w.rows + 2, w.cols + 3};
    s.resize(again.rows, again.cols);
    ASSERT_TRUE(showsScreen(s, fitted(asked, again.rows, again.cols)));

    s.send("n");
    EXPECT_TRUE(showsScreen(s, fitted(lines(summaryScreen(0)), again.rows, again.cols)));
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_TRUE(terminalAsFound(s, freshTerminalModes(), again.rows));
  }
}

// A screen that scrolls while the window is not the model's size: a
// subject of line ends pushes the question past the view's bottom.
TEST_P(TerminalType, AScreenThatScrollsInAResizedWindowShowsAsTheModelHasIt) {
  HeaderFields scrolling = kAsked;
  scrolling.subject = "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\nL\nM\nN\nO\nP\nQ\nR\nS\nT";
  // The whole screen as the model has it, from a window of the model's size.
  std::vector<std::string> whole;
  {
    Installation inst;
    inst.writeHeaders({kAsked, scrolling});
    PtySession s(options(inst));
    ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
    s.send("n");
    // The last line end scrolls once more.
    ASSERT_TRUE(s.waitFor([](PtySession& p) { return p.rowText(23) == "  Undelete ?"; }))
        << s.screenText();
    whole = lines(s.screenText());
    ASSERT_EQ(whole.size(), 25u);
    ASSERT_EQ(whole[0], " Subject : A") << s.screenText();  // it did scroll
  }
  for (const Window w : kWindows) {
    SCOPED_TRACE(describe(w));
    Installation inst;
    inst.writeHeaders({kAsked, scrolling});
    PtySession s(options(inst));
    ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
    s.resize(w.rows, w.cols);
    ASSERT_TRUE(showsScreen(s, fitted(lines(screen(headerRows(kAsked))), w.rows, w.cols)));
    s.send("n");
    EXPECT_TRUE(showsScreen(s, fitted(whole, w.rows, w.cols)));
    s.send("n");
    EXPECT_TRUE(showsScreen(s, fitted(lines(summaryScreen(0)), w.rows, w.cols)));
    EXPECT_EQ(s.waitExit(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalType, ::testing::ValuesIn(kTerminalTypes),
                         terminalTypeName);

TEST(Repaint, AQuestionAnsweredFromAPipeIsDrawnAgainForAResize) {
  Installation inst;
  inst.writeHeaders({kAsked});
  int answers[2];
  ASSERT_EQ(::pipe2(answers, O_CLOEXEC), 0);
  PtyOptions o = inst.toolOptions();
  o.stdinFd = answers[0];
  PtySession s(o);
  ::close(answers[0]);
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  s.writeToScreen(kScribble);
  ASSERT_TRUE(s.waitForText("bottom row")) << s.screenText();
  s.resize(30, 90);
  EXPECT_TRUE(showsScreen(s, screen(headerRows(kAsked), 30)));
  ASSERT_EQ(::write(answers[1], "n", 1), 1);
  ::close(answers[1]);
  EXPECT_TRUE(showsScreen(s, screen(lines(summaryScreen(0)), 30)));
  EXPECT_EQ(s.waitExit(), 0);
}

TEST(Repaint, AfterAContinueAndAResizeTheQuestionWaitsWithoutSpinning) {
  Installation inst;
  inst.writeHeaders({kAsked});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  for (const bool resize : {false, true}) {
    SCOPED_TRACE(resize ? "resize" : "continue");
    s.writeToScreen(kScribble);
    ASSERT_TRUE(s.waitForText("bottom row")) << s.screenText();
    if (resize) {
      s.resize(30, 90);
    } else {
      ::kill(s.pid(), SIGCONT);  // a continue without a stop: still a repaint
    }
    ASSERT_TRUE(showsScreen(s, screen(headerRows(kAsked), resize ? 30 : 25)));
    const double used = cpuSecondsWhileWaiting(s);
    EXPECT_GE(used, 0.0);
    EXPECT_LT(used, 0.25) << "seconds of processor time in a second of waiting";
  }
  s.send("n");
  EXPECT_TRUE(showsScreen(s, screen(lines(summaryScreen(0)), 30)));
  EXPECT_EQ(s.waitExit(), 0);
}

// How the program that starts the tool may leave a resize: as it should
// be, ignored (as some launchers leave it) or blocked. The tool draws its
// screen for a resize all the same, and the utility finds the signal
// ignored only where the tool found it so.
enum class Found { Default, Ignored, Blocked };

PtyOptions startedWith(PtyOptions options, Found found) {
  std::string launcher;
  if (found == Found::Ignored) launcher = "$SIG{WINCH} = 'IGNORE'; exec @ARGV;";
  if (found == Found::Blocked) {
    launcher = "use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(" +
               std::to_string(SIGWINCH) + ")) or die; exec @ARGV;";
  }
  if (!launcher.empty()) {
    options.argv.insert(options.argv.begin(), {"/usr/bin/perl", "-e", launcher});
  }
  return options;
}

// Whether SIGWINCH is in the ignored set of a /proc/PID/status text.
bool resizeIgnoredIn(const std::string& status) {
  const std::size_t at = status.find("SigIgn:");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no SigIgn in " << status;
    return false;
  }
  const unsigned long long ignored = std::stoull(status.substr(at + 7), nullptr, 16);
  return (ignored >> (SIGWINCH - 1)) & 1;
}

TEST(Repaint, AResizeIgnoredOrBlockedAtStartStillRepaintsAndStaysIgnoredForTheUtility) {
  const std::pair<const char*, Found> cases[] = {
      {"default", Found::Default}, {"ignored", Found::Ignored}, {"blocked", Found::Blocked}};
  for (const auto& [label, found] : cases) {
    SCOPED_TRACE(label);
    Installation inst;
    inst.writeHeaders({kAsked});
    demo::writeFile(inst.dir().path("bin/ramsg"),
                    "#!/bin/sh\n"
                    "cat /proc/self/status > '" + inst.dir().path("status") + "'\n"
                    "echo \"$*\" >> '" + inst.dir().path("ramsg.log") + "'\n");
    ASSERT_EQ(::chmod(inst.dir().path("bin/ramsg").c_str(), 0755), 0);
    PtySession s(startedWith(inst.toolOptions(), found));
    ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
    s.writeToScreen(kScribble);
    ASSERT_TRUE(s.waitForText("bottom row")) << s.screenText();
    s.resize(30, 90);
    EXPECT_TRUE(showsScreen(s, screen(headerRows(kAsked), 30)));
    s.send("y");
    EXPECT_TRUE(showsScreen(s, screen(lines(summaryScreen(1)), 30)));
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(inst.utilityLog(), "index\n");
    EXPECT_EQ(resizeIgnoredIn(inst.dir().read("status")), found == Found::Ignored);
  }
}

}  // namespace
}  // namespace talvik::test
