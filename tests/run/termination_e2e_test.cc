// Every way out of a real run: the fatal error report with and without the
// pause, its location, and the signals that must or must not end the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/process_state.h"
#include "tests/support/processes.h"
#include "tests/support/pty_session.h"
#include "tests/support/refused_undelete.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

const char kPause[] = "Hit any key to return to system";
const std::regex kAccessReport(
    "Path/File access error in module TALVIK   at address [0-9A-F]{4}:([0-9A-F]{4})");

// The header file's name taken by a directory: the scan's first open fails.
void makeHeaderFileADirectory(Installation& inst) {
  inst.dir().makeDirectory("c/ra/msgbase/MSGHDR.BBS");
}

TEST(FatalError, InteractiveReportPausesForAFreshKey) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  // The undelete's open fails.
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  ASSERT_TRUE(refuseTheUndelete(inst));
  const std::string before = inst.headerBytes();
  const termios fresh = freshTerminalModes();

  PtySession s(asNobody(inst.toolOptions(), inst));
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  // Keys typed ahead of the pause: more than the tool reads while it takes
  // the y, so some wait in the tool and some still in the terminal.
  s.send("y" + std::string(1000, 'Z'));
  ASSERT_TRUE(s.waitForText(kPause)) << s.screenText();

  // The question stood on row 10, the cursor on row 11; the report's own
  // line end leaves that row empty.
  EXPECT_EQ(s.rowText(10), "  Undelete ?");
  EXPECT_EQ(s.rowText(11), "");
  EXPECT_TRUE(std::regex_match(s.rowText(12), kAccessReport)) << s.rowText(12);
  EXPECT_EQ(s.rowText(13), "");
  EXPECT_EQ(s.rowText(14), kPause);
  EXPECT_EQ(s.waitExit(300ms), std::nullopt) << "a key typed ahead ended the pause";

  s.send("q");
  ASSERT_EQ(s.waitExit(), 0);
  EXPECT_EQ(s.rowText(14), kPause);  // no key echoed
  EXPECT_EQ(s.rowText(15), "");
  EXPECT_TRUE(terminalAsFound(s, fresh));
  EXPECT_FALSE(s.usedAlternateScreen());
  EXPECT_EQ(inst.headerBytes(), before);
}

// Ctrl-C is a key like any other at the pause, as at the question: it
// ends the pause, and the run ends as it would after any key.
TEST(FatalError, CtrlCEndsThePause) {
  Installation inst;
  makeHeaderFileADirectory(inst);
  const termios fresh = freshTerminalModes();
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText(kPause)) << s.screenText();
  // Past the pause's discard of keys typed ahead.
  ASSERT_TRUE(waitUntilItWaitsForAKey(s.pid()));
  s.send("\x03");
  ASSERT_EQ(s.waitExit(), 0);
  EXPECT_TRUE(std::regex_match(s.rowText(2), kAccessReport)) << s.screenText();
  EXPECT_TRUE(terminalAsFound(s, fresh));
}

// The report goes where the cursor stands, past the screen the tool
// built: the shell that ran the tool writes on below its last line, not
// over it, with the pause and without.
TEST(FatalError, TheShellWritesOnBelowTheReport) {
  struct Row {
    const char* label;
    bool interactive;  // else keys come from a file, and there is no pause
  };
  for (const Row& row : {Row{"after the pause", true}, Row{"without a pause", false}}) {
    SCOPED_TRACE(row.label);
    Installation inst;
    makeHeaderFileADirectory(inst);
    PtyOptions options = inst.toolOptions();
    options.argv = {"/bin/sh", "-c",
                    std::string(row.interactive ? "\"$0\"" : "\"$0\" </dev/null") +
                        "; printf 'AFTER THE RUN'",
                    TALVIK_BINARY};
    PtySession s(options);
    if (row.interactive) {
      ASSERT_TRUE(s.waitForText(kPause)) << s.screenText();
      const std::vector<pid_t> tool = childrenOf(s.pid());  // the shell's one child
      ASSERT_EQ(tool.size(), 1u);
      ASSERT_TRUE(waitUntilItWaitsForAKey(tool[0]));
      s.send("q");
    }
    ASSERT_EQ(s.waitExit(), 0);
    EXPECT_TRUE(std::regex_match(s.rowText(2), kAccessReport)) << s.screenText();
    const int last = row.interactive ? 4 : 2;  // the pause's row, or the report's
    EXPECT_EQ(s.rowText(last + 1).substr(0, 13), "AFTER THE RUN") << s.screenText();
  }
}

TEST(FatalError, RedirectedRunReportsWithoutPause) {
  const termios fresh = freshTerminalModes();
  {
    SCOPED_TRACE("standard input from a file");
    Installation inst;
    makeHeaderFileADirectory(inst);
    PtySession s(inst.toolOptionsAnswering(""));
    ASSERT_EQ(s.waitExit(), 0) << s.screenText();
    EXPECT_EQ(s.rowText(1), "");
    EXPECT_TRUE(std::regex_match(s.rowText(2), kAccessReport)) << s.screenText();
    EXPECT_EQ(s.screenText().find(kPause), std::string::npos);
    EXPECT_TRUE(terminalAsFound(s, fresh));
    EXPECT_FALSE(s.usedAlternateScreen());
  }
  {
    SCOPED_TRACE("standard output to a file");
    Installation inst;
    makeHeaderFileADirectory(inst);
    PtySession s(inst.toolOptionsWritingTo("out.txt"));
    ASSERT_EQ(s.waitExit(), 0);
    const std::string bytes = inst.dir().read("out.txt");
    EXPECT_TRUE(std::regex_match(bytes, std::regex("\r\n" "Path/File access error in module "
                                                   "TALVIK   at address [0-9A-F]{4}:[0-9A-F]{4}"
                                                   "\r\n")))
        << testing::PrintToString(bytes);
    EXPECT_TRUE(terminalAsFound(s, fresh));
    EXPECT_FALSE(s.usedAlternateScreen());
  }
}

// The second group of the report's location, from a run with standard
// output in a file.
std::string reportedOffset(Installation& inst) {
  PtySession s(inst.toolOptionsWritingTo("out.txt"));
  EXPECT_EQ(s.waitExit(), 0);
  const std::string bytes = inst.dir().read("out.txt");
  std::smatch match;
  if (!std::regex_search(bytes, match, kAccessReport)) {
    ADD_FAILURE() << "no report in " << testing::PrintToString(bytes);
    return {};
  }
  return match[1];
}

TEST(FatalError, LocationNamesTheCallSite) {
  Installation headerDirectory;
  makeHeaderFileADirectory(headerDirectory);
  const std::string atScan = reportedOffset(headerDirectory);
  EXPECT_EQ(reportedOffset(headerDirectory), atScan);

  Installation configDirectory;  // the append probe of CONFIG.RA fails
  std::filesystem::remove(configDirectory.dir().path("c/ra/CONFIG.RA"));
  configDirectory.dir().makeDirectory("c/ra/CONFIG.RA");
  const std::string atProbe = reportedOffset(configDirectory);
  EXPECT_NE(atProbe, atScan);
  EXPECT_EQ(reportedOffset(configDirectory), atProbe);
}

// The files that the process has open under `directory`.
std::vector<std::string> openFilesUnder(pid_t pid, const std::string& directory) {
  std::vector<std::string> found;
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind(directory, 0) == 0) {
      found.push_back(entry.path().filename().string() + " -> " + target);
    }
  }
  EXPECT_FALSE(error) << error.message();
  return found;
}

TEST(FatalError, NoFileOfTheRunIsOpenWhileThePauseWaits) {
  // A header file that is a FIFO opens, and its first read fails with the
  // slot open: only the end of the run can close it.
  Installation inst;
  ASSERT_EQ(mkfifo(inst.headerPath().c_str(), 0644), 0);
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText(kPause)) << s.screenText();
  EXPECT_NE(s.screenText().find(" in module TALVIK   at address "), std::string::npos)
      << s.screenText();
  // The listing works: the terminal shows in it.
  ASSERT_FALSE(openFilesUnder(s.pid(), "/dev/pts/").empty());
  char real[4096];
  ASSERT_NE(realpath(inst.dir().path().c_str(), real), nullptr);
  EXPECT_EQ(openFilesUnder(s.pid(), real), std::vector<std::string>{});
  EXPECT_EQ(pressUntilExit(s), 0);
}

TEST(Signals, InterruptsDoNotEndTheRun) {
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  const std::string question = s.screenText();

  kill(s.pid(), SIGINT);
  kill(s.pid(), SIGQUIT);
  s.send("\x03\x1c");  // Ctrl-C and Ctrl-\ as typed
  EXPECT_EQ(s.waitExit(300ms), std::nullopt);
  EXPECT_EQ(s.screenText(), question);

  s.send("n");
  EXPECT_TRUE(s.waitForText("No messages undeleted")) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);
}

// Every signal from outside whose default action ends the process: the
// usual TERM and HUP, the user's, the timers' and the CPU limit's, the
// real-time signals (SIGRTMIN to SIGRTMAX), SIGTRAP and SIGSYS (which a
// seccomp filter also sends). Whatever way the run
// ends, the terminal is left as it was found and the file as it was.
TEST(Signals, TerminationRestoresTheTerminal) {
  struct EndingSignal {
    std::string name;
    int number;
    bool mayEndCleanly;  // status 0 instead of the signal's, where the tool chooses to
  };
  const EndingSignal signals[] = {
      {"SIGTERM", SIGTERM, false},          {"SIGHUP", SIGHUP, false},
      {"SIGUSR1", SIGUSR1, false},          {"SIGALRM", SIGALRM, false},
      {"SIGXCPU", SIGXCPU, false},
      {"SIGRTMIN", SIGRTMIN, true},         {"SIGRTMIN+1", SIGRTMIN + 1, true},
      {"SIGRTMAX-1", SIGRTMAX - 1, true},   {"SIGRTMAX", SIGRTMAX, true},
      {"SIGTRAP", SIGTRAP, true},           {"SIGSYS", SIGSYS, true},
  };
  const termios fresh = freshTerminalModes();
  for (const EndingSignal& ending : signals) {
    SCOPED_TRACE(ending.name);
    Installation inst;
    inst.writeHeaders({kLiveHeader, kDeletedHeader});
    const std::string before = inst.headerBytes();
    PtySession s(inst.toolOptions());
    ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
    ASSERT_FALSE(s.cursorVisible());  // in the run's modes when the signal comes
    kill(s.pid(), ending.number);
    const std::optional<int> status = s.waitExit(10s);
    ASSERT_NE(status, std::nullopt) << "still running";
    if (ending.mayEndCleanly) {
      EXPECT_TRUE(*status == 128 + ending.number || *status == 0) << *status;
    } else {
      EXPECT_EQ(*status, 128 + ending.number);
    }
    EXPECT_TRUE(terminalAsFound(s, fresh));
    EXPECT_FALSE(s.usedAlternateScreen());
    EXPECT_EQ(s.rowText(10), "  Undelete ?");  // the screen is left as it was
    EXPECT_EQ(inst.headerBytes(), before);
  }
}

// A run ended between the cursor query and the reading of its reply (here
// while the locale is read from a FIFO that nobody writes to) takes the
// reply from the terminal, given meanwhile or within the second after the
// query, and a key typed before it: neither is left for the shell to read
// as typed.
TEST(Signals, TerminationWhileTheCursorReplyWaitsLeavesItToNoShell) {
  const termios fresh = freshTerminalModes();
  struct Ending {
    int signalNumber;
    bool repliedFirst;  // the reply there before the signal, or coming after it
  };
  for (const auto [signalNumber, repliedFirst] :
       {Ending{SIGTERM, true}, Ending{SIGHUP, true}, Ending{SIGTERM, false}}) {
    SCOPED_TRACE(std::to_string(signalNumber) + (repliedFirst ? " after" : " before") +
                 " the reply");
    Installation inst;
    inst.writeHeaders({kDeletedHeader});
    const std::string before = inst.headerBytes();
    inst.dir().makeDirectory("locales/xx_FIFO.UTF-8");
    ASSERT_EQ(::mkfifo(inst.dir().path("locales/xx_FIFO.UTF-8/LC_CTYPE").c_str(), 0600), 0);
    PtyOptions options = inst.toolOptions();
    options.env = withEntry(options.env, "LANG", "LANG=xx_FIFO.UTF-8");
    options.env = withEntry(options.env, "LOCPATH", "LOCPATH=" + inst.dir().path("locales"));
    PtySession s(options);
    s.holdReplies();
    ASSERT_TRUE(s.waitForOutput("\x1b[6n", 3s));
    s.send("R");  // typed before the reply, which does not end with it
    if (repliedFirst) s.releaseReplies();
    ::usleep(200 * 1000);
    ASSERT_EQ(::kill(s.pid(), signalNumber), 0);
    if (!repliedFirst) {
      ::usleep(100 * 1000);
      s.releaseReplies();
    }
    EXPECT_EQ(s.waitExit(3s), 128 + signalNumber);
    EXPECT_TRUE(terminalAsFound(s, fresh));
    EXPECT_EQ(inst.headerBytes(), before);
    // What the shell would read next, taken without waiting for a line end.
    const int slave = ::open(::ptsname(s.masterFd()), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios modes{};
    ASSERT_EQ(::tcgetattr(slave, &modes), 0);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &modes), 0);
    char left[64];
    const ssize_t n = ::read(slave, left, sizeof left);
    EXPECT_LE(n, 0) << testing::PrintToString(std::string(left, n > 0 ? n : 0));
    ::close(slave);
  }
}

// Standard input on the terminal, standard output on a pipe whose reader
// is gone: the closed pipe is a failing write for the run, not a signal
// that kills it with the terminal left in the run's modes. The program is
// started with every signal at its default, as from a shell.
TEST(Signals, AClosedPipeOnOutputDoesNotKillTheRun) {
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  const std::string before = inst.headerBytes();
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  ::close(pipeEnds[0]);
  PtyOptions options = inst.toolOptions();
  options.stdoutFd = pipeEnds[1];
  PtySession s(options);
  ::close(pipeEnds[1]);
  s.send("y");
  EXPECT_EQ(s.waitExit(10s), 0);
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
  // The run went on past its first screen to take the answer.
  EXPECT_NE(inst.headerBytes(), before);
}

}  // namespace
}  // namespace talvik::test
