// What the run says on standard error once its screens are done: one line
// for each failure the screens do not show, nothing when there is none, and
// on the terminal only after the terminal has been given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "services/console/console.h"
#include "files/host_io.h"
#include "services/run/noted_lines.h"
#include "services/run/startup.h"
#include "services/run/termination.h"
#include "tests/support/fault_process.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/lines.h"
#include "tests/support/pipes.h"
#include "tests/support/processes.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/ramsg_stand_ins.h"
#include "tests/support/screens.h"
#include "tests/support/strace_runs.h"
#include "tool/run.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
using demo::HeaderFields;

const HeaderFields kA = liveHeader("Anna");
const HeaderFields kB = deletedHeader("Bert", "Subject of Bert");  // record 2, asked about
const HeaderFields kC = liveHeader("Cora");

// With the line that rebuilds the index by hand: the installation's
// stand-in ramsg, with its environment. "@" stands for the installation's
// root (see rooted).
constexpr char kRebuild[] =
    "the board's index was not rebuilt; rebuild it with the line below, then look at the base "
    "with talvik-check:\n"
    "    RA='C:\\RA' TALVIK_DRIVE_C='@/c' '@/bin/ramsg' index";
// Where there is no ramsg: the two that talvik installs, here the
// stand-ins of its prefix (InstalledPrefix).
constexpr char kRebuildWithTalviks[] =
    "the board's index was not rebuilt, and there is no ramsg on PATH; rebuild it with talvik's "
    "bridge, which runs the board's RAMSG in dosbox, or talvik's native ramsg, which rebuilds the "
    "index itself, with one of the lines below, then look at the base with talvik-check:\n"
    "    RA='C:\\RA' TALVIK_DRIVE_C='@/c' '@/prefix/lib/talvik/bin/ramsg' index\n"
    "    RA='C:\\RA' TALVIK_DRIVE_C='@/c' '@/prefix/lib/talvik/native/ramsg' index";
constexpr char kRebuildByHand[] =
    "the board's index was not rebuilt; run ramsg index by hand with the environment that talvik "
    "had, then look at the base with talvik-check";
constexpr char kLookAgain[] = "look at the base with talvik-check, then run talvik again";

// The tool under `options`, with its standard error going to the file
// `path` instead of the terminal, started through `launcher` (a command
// and its arguments that then runs the rest), if any.
PtyOptions standardErrorTo(PtyOptions options, const std::string& path,
                           const std::vector<std::string>& launcher = {}) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh",
                                   path};
  argv.insert(argv.end(), launcher.begin(), launcher.end());
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  return options;
}

void writeScript(Installation& inst, const std::string& relative, const std::string& body) {
  inst.dir().write(relative, "#!/bin/sh\n" + body + "\n");
  ASSERT_EQ(::chmod(inst.dir().path(relative).c_str(), 0755), 0);
}

void renameIn(Installation& inst, const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(inst.dir().path(from).c_str(), inst.dir().path(to).c_str()), 0) << from;
}

void rename(Installation& inst, const std::string& to) {
  ASSERT_EQ(std::rename(inst.headerPath().c_str(), inst.dir().path(to).c_str()), 0);
}

// The notes of standard error that are the tool's own, each with the
// indented lines to type that follow it; they come last, after anything
// the index command wrote there.
std::vector<std::string> toolLines(const std::string& err) {
  const std::vector<std::string> lines = linesOf(err);
  std::size_t first = lines.size();
  while (first > 0 && (lines[first - 1].rfind("talvik: ", 0) == 0 ||
                       (lines[first - 1].rfind("    ", 0) == 0 && first > 1))) {
    --first;
  }
  for (std::size_t i = 0; i < first; ++i) {
    EXPECT_EQ(lines[i].rfind("talvik: ", 0), std::string::npos)
        << "a line of the tool's before the index command's: " << err;
  }
  std::vector<std::string> notes;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (lines[i].rfind("    ", 0) == 0 && !notes.empty()) {
      notes.back() += "\n" + lines[i];
    } else {
      notes.push_back(lines[i]);
    }
  }
  return notes;
}

// The lines to type in what the tool wrote: those it indents.
std::vector<std::string> typedLines(const std::string& err) {
  std::vector<std::string> typed;
  for (const std::string& line : linesOf(err)) {
    if (line.rfind("    ", 0) == 0) typed.push_back(line.substr(4));
  }
  return typed;
}

struct Case {
  const char* label;
  std::function<void(Installation&)> before;  // set up before the run
  std::function<void(Installation&)> during;  // another program, during the question
  const char* answer;
  std::vector<std::string> expected;  // the tool's lines on standard error, in order
  const char* lastScreen;             // what the summary says, unchanged by any of it
};

std::string indexLine(const std::string& what, const char* rebuild = kRebuild) {
  return "talvik: \"ramsg index\" " + what + ": " + rebuild;
}

const Case kCases[] = {
    {"the index command ends with a non-zero status",
     [](Installation& inst) { writeScript(inst, "bin/ramsg", "exit 3"); }, nullptr, "y",
     {indexLine("ended with exit status 3")}, "Undeleted  1  File(s)"},
    {"the interpreter finds no ramsg",
     [](Installation& inst) { ASSERT_EQ(::unlink(inst.dir().path("bin/ramsg").c_str()), 0); },
     nullptr, "y", {indexLine("could not be started (exit status 127)", kRebuildWithTalviks)},
     "Undeleted  1  File(s)"},
    // A ramsg that may not be run, or whose script's interpreter is missing
    // or may not be run: the shell says so, with 127 or 126.
    {"a ramsg that may not be run",
     [](Installation& inst) { ASSERT_EQ(::chmod(inst.dir().path("bin/ramsg").c_str(), 0644), 0); },
     nullptr, "y", {indexLine("could not be started (exit status 127)", kRebuildWithTalviks)},
     "Undeleted  1  File(s)"},
    {"a ramsg whose interpreter is missing",
     [](Installation& inst) {
       inst.dir().write("bin/ramsg", "#!" + inst.dir().path("bin/nosuch") + "\n");
       ASSERT_EQ(::chmod(inst.dir().path("bin/ramsg").c_str(), 0755), 0);
     },
     nullptr, "y", {indexLine("could not be started (exit status 127)")},
     "Undeleted  1  File(s)"},
    {"the interpreter could not run ramsg",
     [](Installation& inst) {
       inst.dir().write("bin/plain", "exit 0\n");
       inst.dir().write("bin/ramsg", "#! " + inst.dir().path("bin/plain") + " -e\n");
       ASSERT_EQ(::chmod(inst.dir().path("bin/ramsg").c_str(), 0755), 0);
     },
     nullptr, "y", {indexLine("could not be started (exit status 126)")},
     "Undeleted  1  File(s)"},
    // The statuses a shell gives for what it could not run, given by a
    // ramsg that ran: its own.
    {"ramsg itself ends with status 127",
     [](Installation& inst) { writeScript(inst, "bin/ramsg", "exit 127"); }, nullptr, "y",
     {indexLine("ended with exit status 127")}, "Undeleted  1  File(s)"},
    {"ramsg itself ends with status 126",
     [](Installation& inst) { writeScript(inst, "bin/ramsg", "exit 126"); }, nullptr, "y",
     {indexLine("ended with exit status 126")}, "Undeleted  1  File(s)"},
    // The shell that runs it tells a signal as 128 + its number.
    {"ramsg is ended by a signal",
     [](Installation& inst) { writeScript(inst, "bin/ramsg", "kill -KILL $$"); }, nullptr, "y",
     {indexLine("was ended by signal 9 (through the shell)")}, "Undeleted  1  File(s)"},
    {"ramsg itself ends with a status above 128 that no signal gives",
     [](Installation& inst) { writeScript(inst, "bin/ramsg", "exit 148"); }, nullptr, "y",
     {indexLine("ended with exit status 148")}, "Undeleted  1  File(s)"},
    {"the interpreter is ended by a signal",
     [](Installation& inst) { writeScript(inst, "bin/killed-shell", "kill -KILL $$"); }, nullptr,
     "y", {indexLine("was ended by signal 9")}, "Undeleted  1  File(s)"},
    {"the header changed during the question",
     nullptr,
     [](Installation& inst) {
       HeaderFields edited = kB;
       edited.subject = "Edited meanwhile";
       const std::string bytes = demo::headerFileBytes({kA, edited, kC});
       FILE* f = std::fopen(inst.headerPath().c_str(), "r+b");
       ASSERT_NE(f, nullptr);
       ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
       std::fclose(f);
     },
     "y",
     {std::string("talvik: record 2 was not undeleted: another program changed it during the "
                  "question; ") +
      kLookAgain},
     "No messages undeleted"},
    {"the header file was replaced during the question",
     nullptr,
     [](Installation& inst) {
       inst.dir().write("copy.bbs", inst.headerBytes());
       ASSERT_EQ(std::rename(inst.dir().path("copy.bbs").c_str(), inst.headerPath().c_str()), 0);
     },
     "y",
     {std::string("talvik: record 2 was not undeleted: MSGHDR.BBS was replaced, moved or taken "
                  "away during the question; ") +
      kLookAgain},
     "No messages undeleted"},
    {"the header file was taken away during a question answered n",
     nullptr, [](Installation& inst) { rename(inst, "moved.bbs"); }, "n",
     {"talvik: the scan ended after record 2: MSGHDR.BBS was taken away during the question, and "
      "the headers after it were not looked at; look at the base with talvik-check"},
     "No messages undeleted"},
    {"the header file was taken away during a question answered y",
     nullptr, [](Installation& inst) { rename(inst, "moved.bbs"); }, "y",
     {std::string("talvik: record 2 was not undeleted: MSGHDR.BBS was replaced, moved or taken "
                  "away during the question; ") +
          kLookAgain,
      "talvik: the scan ended after record 2: MSGHDR.BBS was taken away during the question, and "
      "the headers after it were not looked at; look at the base with talvik-check"},
     "No messages undeleted"},
};

TEST(AfterTheRun, EachFailureTheScreensDoNotShowIsALineOnStandardError) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Installation inst;
    inst.writeHeaders({kA, kB, kC});
    if (c.before) {
      ASSERT_NO_FATAL_FAILURE(c.before(inst));
    }
    const InstalledPrefix prefix(inst.dir());
    PtyOptions options = inst.toolOptions();
    options.argv[0] = prefix.talvik;
    if (inst.dir().exists("bin/killed-shell")) {
      options.env = withEntry(options.env, "COMSPEC",
                              "COMSPEC=" + inst.dir().path("bin/killed-shell"));
    }
    const std::string errPath = inst.dir().path("err.txt");
    PtySession s(standardErrorTo(options, errPath));
    ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
    if (c.during) {
      ASSERT_NO_FATAL_FAILURE(c.during(inst));
    }
    s.send(c.answer);
    EXPECT_EQ(s.waitExit(10s), 0);
    EXPECT_NE(s.screenText().find(c.lastScreen), std::string::npos) << s.screenText();
    EXPECT_EQ(toolLines(inst.dir().read("err.txt")), rooted(c.expected, inst.dir().path()));
  }
}

// Started where children are reaped unasked (SIGCHLD ignored, which a
// program passes on to what it starts): the run still learns the status.
TEST(AfterTheRun, TheIndexCommandsStatusIsReadWhereChildrenWereLeftToReapThemselves) {
  Installation inst;
  inst.writeHeaders({kA, kB, kC});
  ASSERT_NO_FATAL_FAILURE(writeScript(inst, "bin/ramsg", "exit 3"));
  const std::string errPath = inst.dir().path("err.txt");
  PtySession s(standardErrorTo(inst.toolOptions(), errPath, {"/usr/bin/env", "--ignore-signal=CHLD"}));
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  s.send("y");
  EXPECT_EQ(s.waitExit(10s), 0);
  EXPECT_EQ(inst.dir().read("err.txt"),
            rooted(indexLine("ended with exit status 3"), inst.dir().path()) + "\n");
}

bool appearsWithin(Installation& inst, const std::string& relative,
                   std::chrono::milliseconds timeout) {
  return eventually([&] { return inst.dir().exists(relative); }, timeout);
}

// A signal that ends the run still leaves what was noted on standard error,
// and an index command it ended is said to be: the header stays undeleted
// while the board's index still hides it.
TEST(AfterTheRun, ASignalThatEndsTheRunStillSaysWhatWentWrong) {
  const HeaderFields kD = deletedHeader("Dora", "Subject of Dora");  // record 4, asked next
  struct Ending {
    const char* label;
    int signalNumber;
    bool duringIndex;  // else during the second question
    std::vector<std::string> expected;
    const char* ramsg = "touch \"$0.started\"; sleep 30";
  };
  const std::string changed =
      std::string("talvik: record 2 was not undeleted: another program changed it during the "
                  "question; ") +
      kLookAgain;
  const Ending endings[] = {
      {"terminated while the index is rebuilt", SIGTERM, true,
       {indexLine("was ended by signal 15")}},
      {"hung up while the index is rebuilt", SIGHUP, true, {indexLine("was ended by signal 1")}},
      {"terminated at a question after a header was left alone", SIGTERM, false, {changed}},
#ifndef __SANITIZE_ADDRESS__
      // A crash too says what went wrong before it takes its course (under
      // AddressSanitizer the crash signals are the sanitizer's report).
      {"crashed at a question after a header was left alone", SIGSEGV, false, {changed}},
#endif
      // Killed at the end of the grace time: the lines still go out, as far
      // as standard error (here a file) takes them at once.
      {"terminated while an index command that ignores it runs", SIGTERM, true,
       {indexLine("was ended by signal 15")}, "trap '' TERM; touch \"$0.started\"; sleep 30"},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.label);
    Installation inst;
    inst.writeHeaders({kA, kB, kC, kD});
    ASSERT_NO_FATAL_FAILURE(writeScript(inst, "bin/ramsg", e.ramsg));
    const std::string errPath = inst.dir().path("err.txt");
    PtySession s(standardErrorTo(inst.toolOptions(), errPath));
    ASSERT_TRUE(s.waitForText("Subject of Bert")) << s.screenText();
    if (!e.duringIndex) {
      HeaderFields edited = kB;
      edited.subject = "Edited meanwhile";
      inst.writeHeaders({kA, edited, kC, kD});
    }
    s.send("y");
    ASSERT_TRUE(s.waitForText("Subject of Dora")) << s.screenText();
    if (e.duringIndex) {
      s.send("n");
      ASSERT_TRUE(appearsWithin(inst, "bin/ramsg.started", 10s));
    }
    ASSERT_EQ(::kill(s.pid(), e.signalNumber), 0);
    EXPECT_EQ(s.waitExit(15s), 128 + e.signalNumber);
    EXPECT_EQ(toolLines(inst.dir().read("err.txt")), rooted(e.expected, inst.dir().path()));
  }
}

// Standard error a pipe that is full, which nobody reads while the lines
// wait for room, when an ending signal comes: the lines still go out once
// there is room within the run's grace time (here a second after the
// signal), and what fits at once where room never comes.
TEST(AfterTheRun, ASignalWhileTheLinesWaitForRoomStillWritesThemWithinTheGraceTime) {
  const HeaderFields kD = deletedHeader("Dora", "Subject of Dora");  // record 4
  const HeaderFields kE = deletedHeader("Emil", "Subject of Emil");  // record 5, undeleted
  const std::string line2 = std::string("talvik: record 2 was not undeleted: another program "
                                        "changed it during the question; ") + kLookAgain;
  const std::string line4 = std::string("talvik: record 4 was not undeleted: another program "
                                        "changed it during the question; ") + kLookAgain;
  const std::string indexEnd = indexLine("ended with exit status 3");
  struct Row {
    const char* label;
    std::size_t room;  // bytes the pipe takes before it is full
    bool drained;      // read a second after the signal, else never
    std::string expected;
  };
  const Row rows[] = {
      {"room within the grace time", 0, true, line2 + "\n" + line4 + "\n" + indexEnd + "\n"},
      {"no room for more than the first line", line2.size() + 10, false, line2 + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Installation inst;
    inst.writeHeaders({kA, kB, kC, kD, kE});
    ASSERT_NO_FATAL_FAILURE(writeScript(inst, "bin/ramsg", "exit 3"));
    const std::string fifo = inst.dir().path("err.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    ASSERT_EQ(::fcntl(filler, F_SETPIPE_SZ, 4096), 4096);
    const std::string filled(4096 - row.room, '.');
    ASSERT_EQ(::write(filler, filled.data(), filled.size()), static_cast<ssize_t>(filled.size()));
    ::close(filler);
    PtySession s(standardErrorTo(inst.toolOptions(), fifo));
    HeaderFields editedB = kB;
    editedB.subject = "Edited meanwhile";
    HeaderFields editedD = kD;
    editedD.subject = "Edited meanwhile";
    ASSERT_TRUE(s.waitForText("Subject of Bert")) << s.screenText();
    inst.writeHeaders({kA, editedB, kC, kD, kE});
    s.send("y");
    ASSERT_TRUE(s.waitForText("Subject of Dora")) << s.screenText();
    inst.writeHeaders({kA, editedB, kC, editedD, kE});
    s.send("y");
    ASSERT_TRUE(s.waitForText("Subject of Emil")) << s.screenText();
    s.send("y");
    // The closing block is out, and the lines wait for room.
    ASSERT_TRUE(s.waitForText(closingRows().back())) << s.screenText();
    ASSERT_FALSE(s.waitExit(500ms).has_value());
    ASSERT_EQ(::kill(s.pid(), SIGTERM), 0);
    const auto signalled = std::chrono::steady_clock::now();
    std::string got;
    if (row.drained) {
      std::this_thread::sleep_for(1s);
      got = drain(reader, 2s);
    }
    EXPECT_EQ(s.waitExit(10s), 128 + SIGTERM);
    // Gone by the end of the grace time (six seconds), however full the
    // pipe stays.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 8s);
    got += drain(reader, 0ms);
    ::close(reader);
    ASSERT_GE(got.size(), filled.size());
    EXPECT_EQ(got.substr(filled.size()), rooted(row.expected, inst.dir().path()));
    EXPECT_EQ(inst.headerBytes(),
              demo::headerFileBytes({kA, editedB, kC, editedD, undeleted(kE)}));
  }
}

// An ending signal that lands just after a write of the lines, before the
// run has noted how far they went (strace holds the write's return for a
// while): no line goes out twice. Standard error is a file, which the run
// does not open again.
TEST(AfterTheRun, ASignalJustAfterTheLinesWentOutDoesNotWriteThemAgain) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  Installation inst;
  inst.writeHeaders({kA, kB, kC});
  ASSERT_NO_FATAL_FAILURE(writeScript(inst, "bin/ramsg", "exit 3"));
  const std::string errPath = inst.dir().path("err.txt");
  PtyOptions options = inst.toolOptions();
  options.env = tracedEnvironment(std::move(options.env));
  PtySession s(standardErrorTo(options, errPath,
                               {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-P", errPath, "-e",
                                "trace=write", "-e", "inject=write:delay_exit=2000000"}));
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  s.send("y");
  ASSERT_TRUE(eventually([&] { return !inst.dir().read("err.txt").empty(); }))
      << "the lines never went out";
  const std::vector<pid_t> tool = childrenOf(s.pid());
  ASSERT_EQ(tool.size(), 1u);
  ASSERT_EQ(::kill(tool[0], SIGTERM), 0);
  EXPECT_EQ(s.waitExit(15s), 128 + SIGTERM);
  EXPECT_EQ(toolLines(inst.dir().read("err.txt")),
            rooted(std::vector<std::string>{indexLine("ended with exit status 3")},
                   inst.dir().path()));
}

// Standard error the master side of a pseudo-terminal, as a program that
// runs the tool on one may leave it: the lines reach that terminal. Opened
// again, the master would be a new terminal, which nobody reads.
TEST(AfterTheRun, TheLinesReachAPseudoTerminalWhoseMasterSideIsStandardError) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(master, STDERR_FILENO);
    noteAfterRun("talvik: a noted line");
    writeNotedLines();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(drain(slave, 500ms), "talvik: a noted line\n");
  ::close(slave);
  ::close(master);
}

// Ended while nothing had gone wrong: nothing to say.
TEST(AfterTheRun, ASignalAtAQuestionWithNothingNotedWritesNothing) {
  Installation inst;
  inst.writeHeaders({kA, kB, kC});
  const std::string errPath = inst.dir().path("err.txt");
  PtySession s(standardErrorTo(inst.toolOptions(), errPath));
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  ASSERT_EQ(::kill(s.pid(), SIGTERM), 0);
  EXPECT_EQ(s.waitExit(10s), 128 + SIGTERM);
  EXPECT_EQ(inst.dir().read("err.txt"), "");
}

TEST(AfterTheRun, ARunWithNothingToSayWritesNothingToStandardError) {
  struct Quiet {
    const char* label;
    std::vector<HeaderFields> headers;
    const char* answers;
    std::vector<std::string> args;
  };
  const Quiet runs[] = {
      {"a header undeleted and the index rebuilt", {kA, kB, kC}, "y", {}},
      {"a header left deleted", {kA, kB, kC}, "n", {}},
      {"nothing deleted", {kA, kC}, "", {}},
      {"text on the command line", {kA, kB, kC}, "", {"/?"}},
  };
  for (const Quiet& run : runs) {
    SCOPED_TRACE(run.label);
    Installation inst;
    inst.writeHeaders(run.headers);
    const std::string errPath = inst.dir().path("err.txt");
    PtySession s(standardErrorTo(inst.toolOptions(run.args), errPath));
    s.send(run.answers);
    EXPECT_EQ(s.waitExit(10s), 0);
    EXPECT_EQ(inst.dir().read("err.txt"), "");
  }
}

// Standard error on the terminal: the line comes once the terminal has its
// modes back (output processing turns its line end into CR LF), after
// every byte of the closing block, and stays on the screen.
TEST(AfterTheRun, OnTheTerminalTheLineFollowsTheTerminalGivenBack) {
  Installation inst;
  inst.writeHeaders({kA, kB, kC});
  ASSERT_NO_FATAL_FAILURE(writeScript(inst, "bin/ramsg", "exit 3"));
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  s.send("y");
  EXPECT_EQ(s.waitExit(10s), 0);
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
  std::string line = rooted(indexLine("ended with exit status 3"), inst.dir().path());
  line.replace(line.find('\n'), 1, "\r\n");
  const std::string& raw = s.rawOutput();
  ASSERT_GE(raw.size(), line.size() + 2);
  EXPECT_EQ(raw.substr(raw.size() - line.size() - 2), line + "\r\n");
  EXPECT_NE(s.screenText().find(line.substr(0, 60)), std::string::npos) << s.screenText();
}

// --- a close that fails once the undeleted header is on the medium ---

bool g_wrote = false;
ssize_t notingPwrite(int fd, const void* buffer, size_t count, off_t offset) {
  g_wrote = true;
  return ::pwrite(fd, buffer, count, offset);
}
// Closes for real, as a flush that fails on a network file system does,
// and then says it failed.
int closeFailingAfterWrite(int fd) {
  const int result = ::close(fd);
  if (!g_wrote || result != 0) return result;
  g_wrote = false;
  errno = EIO;
  return -1;
}

TEST(AfterTheRun, AHeaderUndeletedBeforeItsCloseFailedIsNamedAfterTheReport) {
  Installation inst;
  inst.writeHeaders({kA, kB, kC});
  const std::vector<std::string> env = inst.environment();
  const std::string outputPath = inst.dir().path("out.txt");
  const std::string errPath = inst.dir().path("err.txt");
  const std::string work = inst.dir().path("work");
  const int status = runInFaultChild(
      [&] {
        ::clearenv();
        for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(err, STDERR_FILENO) != STDERR_FILENO || ::chdir(work.c_str()) != 0) {
          ::_exit(125);
        }
        HostIo& io = hostIo();
        io.pwrite = notingPwrite;
        io.close = closeFailingAfterWrite;
        startRun();
        openConsole();
        runTool();
      },
      "y", outputPath);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
  const std::string out = inst.dir().read("out.txt");
  EXPECT_NE(out.find("Device I/O error in module TALVIK"), std::string::npos) << out;
  // On the medium, and the run ended with the report: no index rebuilt.
  EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes({kA, undeleted(kB), kC}));
  EXPECT_EQ(inst.utilityLog(), "");
  EXPECT_EQ(inst.dir().read("err.txt"),
            rooted(std::string("talvik: record 2 is undeleted, but closing MSGHDR.BBS then "
                               "failed: ") + kRebuild, inst.dir().path()) + "\n");
}

// --- the lines that rebuild the index, typed as they stand ---

// Each indented line of the note, run as it stands from another folder by
// a shell that has neither RA nor a drive variable, reaches the ramsg it
// names with the environment the run had: a drive folder whose name holds
// a quote and a blank included, and one given from the run's folder, named
// from the root. Where there is no ramsg, both of talvik's are named.
TEST(AfterTheRun, TheLinesThatRebuildTheIndexWorkWhenTyped) {
  struct Row {
    const char* label;
    bool ramsgThere;
    std::vector<std::string> logs;  // where each line's ramsg records its run
    bool relativeDrive = false;     // the drive variable given from the run's folder
  };
  const Row rows[] = {
      {"the ramsg that failed", true, {"ramsg.log"}},
      {"no ramsg: talvik's bridge and native ramsg", false, {"prefix/bridge.log", "prefix/native.log"}},
      {"a drive variable given from the run's folder", true, {"ramsg.log"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Installation inst;
    inst.writeHeaders({kA, kB, kC});
    const InstalledPrefix prefix(inst.dir());
    const std::string drive = inst.dir().path("drive 'c' here");
    renameIn(inst, "c", "drive 'c' here");
    if (row.ramsgThere) {
      writeRecordingRamsg(inst.dir().path("bin/ramsg"), inst.dir().path("ramsg.log"), 3);
    } else {
      ASSERT_EQ(::unlink(inst.dir().path("bin/ramsg").c_str()), 0);
    }
    PtyOptions options = inst.toolOptions();
    options.argv[0] = prefix.talvik;
    options.env = withEntry(options.env, "TALVIK_DRIVE_C",
                            "TALVIK_DRIVE_C=" + (row.relativeDrive ? "../drive 'c' here" : drive));
    PtySession s(standardErrorTo(options, inst.dir().path("err.txt")));
    ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
    s.send("y");
    EXPECT_EQ(s.waitExit(10s), 0);
    for (const std::string& log : row.logs) ::unlink(inst.dir().path(log).c_str());

    const std::vector<std::string> typed = typedLines(inst.dir().read("err.txt"));
    ASSERT_EQ(typed.size(), row.logs.size()) << inst.dir().read("err.txt");
    for (std::size_t i = 0; i < typed.size(); ++i) {
      SCOPED_TRACE(typed[i]);
      const ProgramResult ran = runProgram({"/bin/sh", "-c", typed[i]}, {"PATH=/usr/bin:/bin"}, "/");
      EXPECT_EQ(ran.exitStatus, row.ramsgThere ? 3 : 0) << ran.err;
      const std::string named = row.relativeDrive ? inst.dir().path("work/../drive 'c' here") : drive;
      EXPECT_EQ(inst.dir().read(row.logs[i]),
                "args=index\nRA=C:\\RA\nTALVIK_DRIVE_C=" + named + "\n");
    }
  }
}

// The lines are kept in a room of fixed size, made as the run starts: a
// value too long for it, or one a terminal may not show as it is, gives
// the shorter line, which names no command and is still true.
TEST(AfterTheRun, ALineThatWouldNotFitOrShowAsItIsGivesWayToAShorterOne) {
  const std::string kShorter =
      std::string("talvik: \"ramsg index\" ended with exit status 3: ") + kRebuildByHand;
  struct Row {
    const char* label;
    std::string entry;
  };
  const Row rows[] = {
      {"a drive folder too long for the room", "TALVIK_DRIVE_D=/" + std::string(1100, 'd')},
      {"a drive folder beyond ASCII", "TALVIK_DRIVE_D=/srv/b\xc3\xb6rd"},
      {"a control in a drive folder", "TALVIK_DRIVE_D=/srv/bbs\x1b[2J"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Installation inst;
    inst.writeHeaders({kA, kB, kC});
    ASSERT_NO_FATAL_FAILURE(writeScript(inst, "bin/ramsg", "exit 3"));
    PtyOptions options = inst.toolOptions();
    const std::string name = row.entry.substr(0, row.entry.find('='));
    options.env = withEntry(options.env, name, row.entry);
    PtySession s(standardErrorTo(options, inst.dir().path("err.txt")));
    ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
    s.send("y");
    EXPECT_EQ(s.waitExit(10s), 0);
    EXPECT_EQ(inst.dir().read("err.txt"), kShorter + "\n");
  }
}

}  // namespace
}  // namespace talvik::test
