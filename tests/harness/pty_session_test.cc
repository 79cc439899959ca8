/*
 * Drives PtySession with short shell scripts whose terminal output is known, then compares the
 * emulated screen, the tracked modes, the exit status and the terminal settings with what the
 * script must have caused. Most scripts go through shell(), and a test changes the returned
 * options before starting the session when it needs other descriptors or sizes. A script either
 * ends, so that waitExit() comes before the checks and must have taken in the last output, or
 * stays alive while the test waits for text, types, resizes or lets the destructor end it.
 */
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

// A descriptor that becomes readable once process `pid` has ended; the
// process need not be a child. (Called through syscall: glibc's own
// declaration lacks C linkage in C++.)
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

PtyOptions shell(const std::string& script) {
  PtyOptions options;
  options.argv = {"/bin/sh", "-c", script};
  options.env = terminalEnvironment();
  return options;
}

// The script hides the cursor as its last output, so once that is seen everything printed before
// it is on the screen. The sleep keeps the program alive during the checks.
TEST(PtySession, ScreenShowsTextColoursAndCursor) {
  PtySession s(shell(
      R"(printf 'a\342\230\272b   \033[31;44mX\033[0mY\033[5;97mZ\033[m\a\a\033[5;10HQ\033[?25l'; sleep 5)"));
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return !p.cursorVisible(); }));

  // Rows and columns count from 1. The three UTF-8 bytes make one cell, so b is in column 3, the
  // spaces in 4 to 6, and X, Y and Z in 7, 8 and 9.
  EXPECT_EQ(s.rowText(1), "a\u263Ab   XYZ");
  EXPECT_EQ(s.cellChar(1, 2), U'\u263A');
  EXPECT_EQ(s.cellChar(1, 4), U' ');

  auto x = s.cellFg(1, 7);
  EXPECT_TRUE(x.indexed);
  EXPECT_FALSE(x.isDefault);
  EXPECT_EQ(x.index, 1);
  EXPECT_EQ(s.cellBg(1, 7).index, 4);
  EXPECT_TRUE(s.cellFg(1, 8).isDefault);
  EXPECT_TRUE(s.cellBg(1, 8).isDefault);
  EXPECT_FALSE(s.cellFg(1, 8).indexed);
  // SGR 90 to 97 are the bright colours 8 to 15, so 97 gives 97 - 90 + 8 = 15.
  EXPECT_EQ(s.cellFg(1, 9).index, 15);
  EXPECT_TRUE(s.cellBlink(1, 9));
  EXPECT_FALSE(s.cellBlink(1, 8));

  EXPECT_EQ(s.cellChar(5, 10), U'Q');
  EXPECT_EQ(s.cursorRow(), 5);
  // Q was written in column 10 and moved the cursor one further.
  EXPECT_EQ(s.cursorCol(), 11);
  EXPECT_EQ(s.bellCount(), 2);
  EXPECT_NE(s.rawOutput().find("\033[?25l"), std::string::npos);
}

TEST(PtySession, TracksModesLibvtermKeepsToItself) {
  struct Case {
    const char* output;
    bool autowrap;
    std::pair<int, int> region;
    bool alternate;
  };
  // The doubled backslashes leave the octal escapes for the shell's printf to turn into bytes. A
  // region of a single line, 5;5, is invalid and leaves the full screen in place, and ESC c resets
  // both wrapping and region. The alternate flag records that the screen was ever entered, so
  // leaving it again does not clear it.
  const Case cases[] = {
      {"plain", true, {1, 25}, false},
      {"\\033[?7l", false, {1, 25}, false},
      {"\\342\\225\\233?7l", true, {1, 25}, false},  // the 0x9B inside UTF-8 is no CSI
      {"\\033[?25;7l\\033[?7h", true, {1, 25}, false},
      {"\\033[3;20r", true, {3, 20}, false},
      {"\\033[3;20r\\033[r", true, {1, 25}, false},
      {"\\033[5;5r", true, {1, 25}, false},
      {"\\033[?7l\\033[2;9r\\033c", true, {1, 25}, false},
      {"\\033[?1049hx\\033[?1049l", true, {1, 25}, true},
      {"\\033[?47h", true, {1, 25}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    PtySession s(shell(std::string("printf '") + c.output + "'"));
    ASSERT_EQ(s.waitExit(), 0);
    EXPECT_EQ(s.autowrap(), c.autowrap);
    EXPECT_EQ(s.scrollRegion(), c.region);
    EXPECT_EQ(s.usedAlternateScreen(), c.alternate);
  }
}

TEST(PtySession, TracksXtermsMetaSendsEscapeAndItsSaveAndRestore) {
  struct Case {
    const char* output;
    bool on;
  };
  // The suffix s saves the mode and r restores it. In the fourth case off is saved, so the restore
  // undoes the h; in the last, on is saved and comes back after the l.
  const Case cases[] = {
      {"plain", false},
      {"\\033[?1036h", true},
      {"\\033[?1036s\\033[?1036h", true},
      {"\\033[?1036s\\033[?1036h\\033[?1036r", false},
      {"\\033[?1036h\\033[?1036s\\033[?1036l\\033[?1036r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    PtySession s(shell(std::string("printf '") + c.output + "'"));
    ASSERT_EQ(s.waitExit(), 0);
    EXPECT_EQ(s.metaSendsEscape(), c.on);
  }
}

TEST(PtySession, AnswersCursorPositionQuery) {
  // Raw mode lets dd read a reply that has no newline, and -echo keeps it off the screen. The
  // reply ESC [5;7R is 6 bytes, hence count=6, and ${r#?} drops the ESC so that the rest can be
  // printed as text.
  PtySession s(shell(
      R"(stty raw -echo; printf '\033[5;7H\033[6n'; r=$(dd bs=1 count=6 2>/dev/null); )"
      R"(stty sane; printf '\r\ngot:%s.' "${r#?}")"));
  EXPECT_TRUE(s.waitForText("got:[5;7R.")) << s.screenText();
}

TEST(PtySession, ChildSeesWindowSizeAndEnvironment) {
  PtyOptions options = shell("stty size; echo \"$TERM $LANG\"; pwd");
  options.rows = 30;
  options.cols = 100;
  options.cwd = "/usr";
  PtySession s(options);
  ASSERT_EQ(s.waitExit(), 0);
  EXPECT_EQ(s.rowText(1), "30 100");
  EXPECT_EQ(s.rowText(2), "xterm-256color C.UTF-8");
  EXPECT_EQ(s.rowText(3), "/usr");
}

TEST(PtySession, ResizeReachesChild) {
  // "ready" is printed only after the trap is set; a resize before that would go unnoticed. The
  // shell runs a trap between commands, so the short sleeps bound the delay.
  PtySession s(shell("trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(s.waitForText("ready"));
  s.resize(20, 60);
  EXPECT_TRUE(s.waitForText("20 60")) << s.screenText();
}

TEST(PtySession, ReportsExitStatus) {
  struct Case {
    const char* script;
    int status;
  };
  // A death by signal is reported as a shell does it, 128 plus the signal number: 143 for SIGTERM.
  const Case cases[] = {{"true", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtySession s(shell(c.script));
    EXPECT_EQ(s.waitExit(), c.status);
  }
}

TEST(PtySession, WaitsEndAtTheirDeadline) {
  auto start = std::chrono::steady_clock::now();
  {
    PtySession s(shell("sleep 30"));
    EXPECT_EQ(s.waitExit(200ms), std::nullopt);
    EXPECT_FALSE(s.waitForText("never", 200ms));
  }  // the destructor kills and reaps
  // The bound also covers the destructor, which must not wait for the 30 second sleep to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(PtySession, DestructorKillsHelpersOfTheProgram) {
  TempDir dir;
  const std::string marker = dir.path("helper");
  int helper = -1;  // readable once the helper has ended, killed or not
  {
    // Deaf to the hangup, so only the kill of the whole group stops it;
    // left alone it writes the marker, then ends.
    PtySession s(shell("(trap '' HUP; sleep 2; echo alive > " + marker +
                       ") & echo started $!; sleep 30"));
    ASSERT_TRUE(s.waitFor([](PtySession& p) {
      // The cursor reaches row 2 only after the newline, so the process number in row 1 is
      // complete when it is read.
      return p.cursorRow() == 2 && p.rowText(1).rfind("started ", 0) == 0;
    })) << s.screenText();
    // "started " is 8 characters long. The descriptor is taken while the helper still sleeps, and
    // keeps referring to that process even if its number is used again.
    helper = pidfdOpen(std::stoi(s.rowText(1).substr(8)));
    ASSERT_GE(helper, 0) << "pidfd_open: " << std::strerror(errno);
  }
  // Polling succeeds whether the helper was killed or ended by itself; the missing marker is what
  // tells the two apart.
  pollfd ended{helper, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 30'000), 1) << "the helper still runs";
  close(helper);
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "helper outlived the session";
}

TEST(PtySession, SendTypesKeys) {
  PtySession s(shell("read line; echo \"[$line]\""));
  // The terminal's input mode turns the carriage return into the newline that read waits for.
  s.send("hello\r");
  ASSERT_EQ(s.waitExit(), 0);
  EXPECT_EQ(s.rowText(1), "hello");  // the terminal's echo
  EXPECT_EQ(s.rowText(2), "[hello]");
}

TEST(PtySession, StdinFromFileWhileStdoutIsTerminal) {
  TempDir dir;
  dir.write("in", "from file\n");
  PtyOptions options = shell("read line; echo \"got $line\"; test -t 0 || echo notty; test -t 1 && echo tty");
  options.stdinFromPty = false;
  options.stdinFile = dir.path("in");
  PtySession s(options);
  ASSERT_EQ(s.waitExit(), 0);
  EXPECT_EQ(s.rowText(1), "got from file");
  EXPECT_EQ(s.rowText(2), "notty");
  EXPECT_EQ(s.rowText(3), "tty");
}

TEST(PtySession, StdoutToFileWhileStdinIsTerminal) {
  TempDir dir;
  // Standard error stays on the terminal, so the script can still show its finding on the screen.
  PtyOptions options = shell("echo to file; test -t 0 && echo stdin-tty >&2");
  options.stdoutToPty = false;
  options.stdoutFile = dir.path("out");
  PtySession s(options);
  ASSERT_EQ(s.waitExit(), 0);
  EXPECT_EQ(s.rowText(1), "stdin-tty");
  EXPECT_EQ(dir.read("out"), "to file\n");
}

TEST(PtySession, TermiosBeforeAndAfter) {
  // The read holds the script back until the first settings have been taken; without it stty could
  // change them earlier.
  PtySession changes(shell("read go; stty raw -echo"));
  termios before = changes.slaveTermios();
  EXPECT_EQ(before.c_lflag & (ECHO | ICANON | ISIG), tcflag_t(ECHO | ICANON | ISIG));
  changes.send("\r");
  ASSERT_EQ(changes.waitExit(), 0);
  termios after = changes.slaveTermios();
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), 0u);

  PtySession restores(shell("read go; old=$(stty -g); stty raw -echo; stty \"$old\""));
  before = restores.slaveTermios();
  restores.send("\r");
  ASSERT_EQ(restores.waitExit(), 0);
  EXPECT_TRUE(sameModes(before, restores.slaveTermios()));
}

TEST(PtySession, SeesTheTitleSet) {
  PtySession untouched(shell("printf 'x'"));
  ASSERT_EQ(untouched.waitExit(), 0);
  EXPECT_EQ(untouched.title(), std::nullopt);
  // The first title is ended by BEL and the second by ESC backslash; both forms must be
  // understood, and the later title wins.
  PtySession titled(shell(R"(printf '\033]0;first\007\033]2;second\033\\')"));
  ASSERT_EQ(titled.waitExit(), 0);
  EXPECT_EQ(titled.title(), "second");
}

TEST(PtySession, HeldRepliesComeAfterWhatWasTypedMeanwhile) {
  // The program reads the key and the report together and shows them with
  // ESC spelt out.
  PtySession s(shell(R"sh(stty raw -echo; printf '\033[6n'; r=$(dd bs=1 count=7 2>/dev/null); )sh"
                     R"sh(stty sane; printf '\r\ngot:%s.' "$(printf '%s' "$r" | tr '\033' E)")sh"));
  // Waiting for the query in the output makes sure that k is sent after the program asked and
  // before the held report goes out. Nothing was printed, so the report is ESC [1;1R, 6 bytes, and
  // with the k that makes the 7 that dd reads.
  s.holdReplies();
  ASSERT_TRUE(s.waitForOutput("\033[6n"));
  s.send("k");
  s.releaseReplies();
  EXPECT_TRUE(s.waitForText("got:kE[1;1R.")) << s.screenText();
}

TEST(PtySession, GivesTheProgramDescriptorsWindowSizeAndBlockingAsAsked) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the program from inheriting the pipe ends beyond those passed to it as
  // standard input and output.
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // Six bytes fit into the pipe's buffer, so the write finishes before there is a reader.
  ASSERT_EQ(::write(in[1], "piped\n", 6), 6);
  ::close(in[1]);
  // Standard input and output are pipes here, so stty and the flag check use descriptor 2, the
  // terminal. The flags in fdinfo are octal, and 04000 is O_NONBLOCK.
  PtyOptions options = shell("read line; echo \"$line\"; stty size <&2 >&2; "
                             "flags=$(sed -n 's/^flags:[[:space:]]*//p' /proc/self/fdinfo/2); "
                             "[ $((0$flags & 04000)) -ne 0 ] && echo nonblocking >&2");
  options.stdinFd = in[0];
  options.stdoutFd = out[1];
  options.reportedRows = 3000;
  options.reportedCols = 2000;
  options.nonBlockingTerminal = true;
  PtySession s(options);
  ::close(in[0]);
  ::close(out[1]);
  ASSERT_EQ(s.waitExit(), 0);
  // The zeroed buffer ends the 6 bytes read with a null, as the string comparison needs.
  char buffer[64] = {};
  EXPECT_EQ(::read(out[0], buffer, sizeof buffer), 6);
  ::close(out[0]);
  EXPECT_STREQ(buffer, "piped\n");
  EXPECT_EQ(s.rowText(1), "3000 2000");
  EXPECT_EQ(s.rowText(2), "nonblocking");
}

TEST(PtySession, FailsToStartMissingProgram) {
  PtyOptions options;
  options.argv = {"/nonexistent/program"};
  // The failed start must surface in the constructor, not as an exit status later.
  EXPECT_THROW(PtySession{options}, std::runtime_error);
}

}  // namespace
}  // namespace talvik::test
