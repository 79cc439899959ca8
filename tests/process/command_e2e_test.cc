// Commands in a real terminal: the tool hands the terminal over in the
// modes it found and takes it back in its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command_child.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/c_strings.h"
#include "tests/support/fault_process.h"
#include "tests/support/processes.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

using demo::HeaderFields;
using namespace std::chrono_literals;

constexpr const char* kChildVariable = "TALVIK_TEST_COMMAND_CHILD";

// The test binary started again under a terminal plays a small run around
// one command: a line, a key, the command, a text, a key.
[[maybe_unused]] const bool kChild = playsRunAroundCommand(kChildVariable);

// The modes of a fresh terminal of the harness, as `stty -g` and as termios.
struct FreshModes {
  std::string stty;
  termios modes{};
};

FreshModes freshModes() {
  TempDir dir;
  PtyOptions options;
  options.argv = {"/bin/sh", "-c", "stty -g > '" + dir.path("modes") + "'; echo done; exec sleep 30"};
  options.env = terminalEnvironment();
  PtySession s(options);
  FreshModes fresh;
  if (!s.waitForText("done")) ADD_FAILURE() << s.screenText();
  fresh.stty = dir.read("modes");
  fresh.modes = s.slaveTermios();
  return fresh;
}

TEST(CommandInTerminal, RunsInTheFoundModesAndTheToolTakesItsOwnBack) {
  struct Case {
    const char* command;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // The command starts at the print position; the tool goes on where it ended.
      {"echo hello", {" before", "hello", " after"}},
      // Left on the last row, below the view: one line end scrolls the view.
      {"printf '\\033[25;1Hbottom'",
       {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
        "", " after", "bottom"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    PtySession s(runAroundCommand(kChildVariable, "CommandInTerminal.*", c.command));

    ASSERT_TRUE(showsScreen(s, screen({" before"})));
    const termios toolModes = s.slaveTermios();
    EXPECT_EQ(toolModes.c_lflag & (ICANON | ECHO | ISIG), 0u);
    s.send("g");
    ASSERT_TRUE(showsScreen(s, screen(c.rows)));
    EXPECT_TRUE(sameModes(s.slaveTermios(), toolModes));
    expectRunModes(s);
    s.send("x");
    EXPECT_EQ(s.waitExit(), 0);
  }
}

TEST(CommandInTerminal, UtilityHasTheTerminalAsFoundAndTheSummaryFollows) {
  const FreshModes fresh = freshModes();
  Installation inst;
  HeaderFields deleted;
  deleted.from = "Bert Caller";
  deleted.attribute = 1;
  inst.writeHeaders({deleted});
  // An interpreter that notes the terminal's modes and waits for the test
  // before it runs the command.
  const std::string go = inst.dir().path("go");
  demo::writeFile(inst.dir().path("interpreter"),
                  "#!/bin/sh\n"
                  "stty -g > '" + inst.dir().path("modes") + "'\n"
                  "echo \"$2\" >> '" + inst.dir().path("commands") + "'\n"
                  "echo 'command running'\n"
                  "i=0\n"
                  "while [ ! -e '" + go + "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
                  "exec /bin/sh \"$@\"\n");
  ASSERT_EQ(chmod(inst.dir().path("interpreter").c_str(), 0755), 0);
  PtyOptions options = inst.toolOptions();
  options.env.push_back("COMSPEC=" + inst.dir().path("interpreter"));
  PtySession s(options);

  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  s.send("y");
  ASSERT_TRUE(s.waitForText("command running")) << s.screenText();
  // The utility runs on the terminal as found.
  EXPECT_TRUE(terminalAsFound(s, fresh.modes));
  EXPECT_EQ(inst.dir().read("modes"), fresh.stty);
  inst.dir().write("go", "");

  EXPECT_TRUE(showsScreen(s, summaryScreen(1)));
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.dir().read("commands"), "ramsg index\n");
  EXPECT_EQ(inst.utilityLog(), "index\n");
  // Left as found, the cursor below the closing block.
  EXPECT_TRUE(terminalAsFound(s, fresh.modes));
  EXPECT_EQ(s.cursorRow(), 13);
  EXPECT_EQ(s.cursorCol(), 1);
}

// A utility that notes its pid, works `seconds`, then writes the file
// "after"; `prelude` is shell text before all that.
void writeSlowUtility(Installation& inst, const std::string& prelude, int seconds) {
  demo::writeFile(inst.dir().path("bin/ramsg"),
                  "#!/bin/sh\n" + prelude + "echo $$ > '" + inst.dir().path("utility.pid") +
                      "'\n" + "sleep " + std::to_string(seconds) + "\n" + "echo after > '" +
                      inst.dir().path("after") + "'\n");
  chmod(inst.dir().path("bin/ramsg").c_str(), 0755);
}

// The utility's pid once it has started; 0 when it does not.
pid_t utilityPid(Installation& inst) {
  if (!eventually([&] {
        return inst.dir().exists("utility.pid") && !inst.dir().read("utility.pid").empty();
      })) {
    return 0;
  }
  return std::atoi(inst.dir().read("utility.pid").c_str());
}

struct EndingCase {
  const char* label;
  int signalNumber;
  const char* prelude;
  int seconds;
};

const EndingCase kEndingCases[] = {
    {"terminated", SIGTERM, "", 2},
    {"hung up", SIGHUP, "", 2},
    // Past the grace it is killed.
    {"terminated, signal ignored", SIGTERM, "trap '' TERM HUP\n", 9},
};

// Once the tool has ended: the utility has ended too, and past the time
// its work would have taken it has written nothing.
void expectUtilityEndedWithTheTool(Installation& inst, pid_t utility,
                                   std::chrono::steady_clock::time_point started, int seconds) {
  EXPECT_TRUE(processEnded(utility)) << "the utility still runs after the tool";
  std::this_thread::sleep_until(started + std::chrono::seconds(seconds) + 1500ms);
  EXPECT_FALSE(inst.dir().exists("after"));
}

TEST(CommandInTerminal, AnEndingSignalEndsTheUtilityBeforeTheTool) {
  for (const EndingCase& c : kEndingCases) {
    SCOPED_TRACE(c.label);
    Installation inst;
    inst.writeHeaders({kDeletedHeader});
    writeSlowUtility(inst, c.prelude, c.seconds);
    PtySession s(inst.toolOptions());
    ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
    s.send("y");
    const pid_t utility = utilityPid(inst);
    ASSERT_GT(utility, 0);
    const auto started = std::chrono::steady_clock::now();

    kill(s.pid(), c.signalNumber);
    EXPECT_EQ(s.waitExit(30s), 128 + c.signalNumber);
    EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
    expectUtilityEndedWithTheTool(inst, utility, started, c.seconds);
  }
}

TEST(CommandWithoutTerminal, AnEndingSignalEndsTheUtilityBeforeTheTool) {
  for (const EndingCase& c : kEndingCases) {
    SCOPED_TRACE(c.label);
    Installation inst;
    inst.writeHeaders({kDeletedHeader});
    writeSlowUtility(inst, c.prelude, c.seconds);
    inst.dir().write("answers", "y");
    const PtyOptions options = inst.toolOptions();
    std::vector<char*> argv = cStrings(options.argv);
    std::vector<char*> envp = cStrings(options.env);
    const std::string answers = inst.dir().path("answers");
    const std::string out = inst.dir().path("out");
    const pid_t tool = fork();
    if (tool == 0) {
      // A session of its own: no controlling terminal at all.
      const int input = open(answers.c_str(), O_RDONLY);
      const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (setsid() < 0 || input < 0 || output < 0 || dup2(input, 0) != 0 || dup2(output, 1) != 1 ||
          dup2(output, 2) != 2 || chdir(options.cwd.c_str()) != 0) {
        _exit(126);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    ASSERT_GT(tool, 0);
    const pid_t utility = utilityPid(inst);
    const auto started = std::chrono::steady_clock::now();
    if (utility <= 0) kill(tool, SIGKILL);
    ASSERT_GT(utility, 0) << inst.dir().read("out");

    kill(tool, c.signalNumber);
    const int status = waitForChild(tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber)
        << describeWaitStatus(status);
    expectUtilityEndedWithTheTool(inst, utility, started, c.seconds);
  }
}

}  // namespace
}  // namespace talvik::test
