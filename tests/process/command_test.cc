// Running a command line through the command interpreter. Each case runs in
// a forked child whose standard output is a file, since a failure ends the
// run with a report there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/board.h"
#include "services/process/command.h"
#include "services/run/startup.h"
#include "tests/support/c_strings.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace talvik {
namespace {

const std::string kIllegalFunctionCall = "\r\nIllegal function call in module TALVIK   at address ";
const std::string kReturned = "returned";

struct ChildRun {
  int status = -1;
  std::string output;  ///< What the child wrote to standard output.
};

// Runs `body` as the tool would: in `directory`, with exactly `environment`,
// after startRun. A body that returns writes kReturned.
ChildRun runInChild(const test::TempDir& dir, const std::vector<std::string>& environment,
                    const std::function<void()>& body,
                    const std::function<void()>& beforeStart = [] {}) {
  const std::string outPath = dir.path("child.out");
  std::vector<char*> entries = test::cStrings(environment);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || dup2(out, 1) != 1 || dup2(in, 0) != 0 || chdir(dir.path().c_str()) != 0) {
      _exit(98);
    }
    environ = entries.data();
    beforeStart();
    startRun();
    body();
    (void)!write(1, kReturned.data(), kReturned.size());
    _exit(0);
  }
  ChildRun run;
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.output = demo::readFile(outPath);
  return run;
}

std::vector<std::string> basicEnvironment() { return {"PATH=/usr/bin:/bin"}; }

// An interpreter that notes its name and arguments, then acts as /bin/sh.
std::string writeRecordingInterpreter(const test::TempDir& dir, const std::string& name) {
  const std::string path = dir.path(name);
  demo::writeFile(path, "#!/bin/sh\n"
                        "printf '%s|%s|%s\\n' '" + name + "' \"$1\" \"$2\" >> '" +
                            dir.path("interpreter.log") + "'\n"
                        "exec /bin/sh \"$@\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

std::string padded(const std::string& text, std::size_t length) {
  return text + std::string(length - text.size(), ' ');
}

TEST(RunCommand, TextOfUpTo124CharactersRunsAndLongerFailsUnstarted) {
  struct Case {
    std::size_t length;
    bool runs;
  };
  const Case cases[] = {{124, true}, {125, false}, {200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    test::TempDir dir;
    const std::string text = padded("echo ran >> marker", c.length);
    const ChildRun run = runInChild(dir, basicEnvironment(), [&text] { runCommand(text); });
    EXPECT_EQ(run.status, 0);
    if (c.runs) {
      EXPECT_EQ(run.output, kReturned);
      EXPECT_EQ(dir.read("marker"), "ran\n");
    } else {
      EXPECT_EQ(run.output.substr(0, kIllegalFunctionCall.size()), kIllegalFunctionCall);
      EXPECT_EQ(run.output.find(kReturned), std::string::npos);
      EXPECT_FALSE(dir.exists("marker"));
    }
  }
}

TEST(RunCommand, TheCommandsOwnFailureIsNotSeen) {
  test::TempDir dir;
  const ChildRun run = runInChild(dir, basicEnvironment(), [] {
    runCommand("exit 7");
    runCommand("no-such-program-here 2>/dev/null");
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kReturned);
}

TEST(RunCommand, FirstUpperCaseComspecEntryNamesTheInterpreter) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // "@name" stands for a recording interpreter
    std::string log;                   // what the recording interpreters noted
  };
  const Case cases[] = {
      {"first of two wins", {"COMSPEC=@first", "COMSPEC=@second"},
       "first|-c| : Mixed  Case \n"},
      {"lower-case entry ignored", {"comspec=@lower", "Comspec=@mixed"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::vector<std::string> environment = basicEnvironment();
    for (const std::string& entry : c.entries) {
      const std::size_t at = entry.find('@');
      environment.push_back(entry.substr(0, at) +
                            writeRecordingInterpreter(dir, entry.substr(at + 1)));
    }
    // The text reaches the interpreter as it is: no trimming, no case change.
    const ChildRun run =
        runInChild(dir, environment, [] { runCommand(" : Mixed  Case "); });
    EXPECT_EQ(run.output, kReturned);
    EXPECT_EQ(demo::readFile(dir.path("interpreter.log")), c.log);
  }
}

TEST(RunCommand, WithoutComspecTheShellRunsTheText) {
  test::TempDir dir;
  const ChildRun run = runInChild(dir, {"PATH=/usr/bin:/bin", "comspec=/nonexistent"},
                                  [] { runCommand("echo \"$0\" > which"); });
  EXPECT_EQ(run.output, kReturned);
  EXPECT_EQ(dir.read("which"), "/bin/sh\n");
}

TEST(RunCommand, InterpreterThatCannotStartIsIllegalFunctionCall) {
  test::TempDir dir;
  dir.write("not-executable", "#!/bin/sh\necho started > started\n");
  const std::string cases[] = {"COMSPEC=/nonexistent", "COMSPEC=", "COMSPEC=" + dir.path(),
                               "COMSPEC=" + dir.path("not-executable")};
  for (const std::string& entry : cases) {
    SCOPED_TRACE(entry);
    std::vector<std::string> environment = basicEnvironment();
    environment.push_back(entry);
    const ChildRun run = runInChild(dir, environment, [] { runCommand("echo ran > marker"); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.substr(0, kIllegalFunctionCall.size()), kIllegalFunctionCall);
    EXPECT_EQ(run.output.find(kReturned), std::string::npos);
    EXPECT_FALSE(dir.exists("marker"));
    EXPECT_FALSE(dir.exists("started"));
  }
}

// The bits of the hang-up, interrupt, quit, broken-pipe and terminate signals
// in a /proc status mask.
bool anyHandledSignalIn(const std::string& status, const std::string& field) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(field + ":", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
    unsigned long long handled = 0;
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) handled |= 1ULL << (s - 1);
    return (mask & handled) != 0;
  }
  ADD_FAILURE() << "no " << field << " in\n" << status;
  return true;
}

// dash clears an inherited signal mask at its start; bash keeps it, so it
// shows what the tool handed over.
std::string maskKeepingShell() {
  for (const char* path : {"/bin/bash", "/usr/bin/bash"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "/bin/sh";
}

TEST(RunCommand, CommandGetsDefaultSignalHandling) {
  test::TempDir dir;
  // As if started from a shell that blocked them.
  auto block = [] {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
  };
  std::vector<std::string> environment = basicEnvironment();
  environment.push_back("COMSPEC=" + maskKeepingShell());
  const ChildRun run = runInChild(
      dir, environment,
      [] { runCommand("cat /proc/self/status > status; kill -INT $$; echo survived > survived"); },
      block);

  EXPECT_EQ(run.output, kReturned);  // the tool itself goes on
  const std::string status = dir.read("status");
  EXPECT_FALSE(anyHandledSignalIn(status, "SigIgn"));
  EXPECT_FALSE(anyHandledSignalIn(status, "SigBlk"));
  EXPECT_FALSE(dir.exists("survived"));  // Ctrl-C's signal ends the command
}

TEST(RunCommand, SignalsIgnoredWhenTheToolStartedStayIgnored) {
  test::TempDir dir;
  // As under nohup: the hang-up stays ignored, for the command too.
  auto ignoreHangUp = [] { signal(SIGHUP, SIG_IGN); };
  std::vector<std::string> environment = basicEnvironment();
  const ChildRun run = runInChild(
      dir, environment,
      [] {
        runCommand("kill -HUP $$; echo survived > survived");
        raise(SIGHUP);
      },
      ignoreHangUp);
  EXPECT_EQ(run.output, kReturned);
  EXPECT_TRUE(dir.exists("survived"));
}

TEST(RunCommand, CommandSharesTheToolsEnvironmentAndDirectory) {
  test::TempDir dir;
  const ChildRun run = runInChild(dir, {"PATH=/usr/bin:/bin", "MARK=a b=c", "RA=C:\\RA"},
                                  [] { runCommand("pwd > where; env > listing"); });
  EXPECT_EQ(run.output, kReturned);
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(dir.read("where"), std::string(real) + "\n");
  const std::string listing = dir.read("listing");
  EXPECT_NE(listing.find("MARK=a b=c\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("RA=C:\\RA\n"), std::string::npos) << listing;
}

}  // namespace
}  // namespace talvik
