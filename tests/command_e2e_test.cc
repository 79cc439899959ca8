// Commands in a real terminal: the tool hands the terminal over in the
// modes it found and takes it back in its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/command.h"
#include "services/console.h"
#include "services/termination.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

using demo::HeaderFields;

constexpr const char* kChildVariable = "TALVIK_TEST_COMMAND_CHILD";

// The test binary started again under a terminal plays a small run around
// one command: a line, a key, the command, a line, a key. It runs inside
// RUN_ALL_TESTS, when every static object of the program is built.
void waitForKey() {
  while (pollKey().empty()) awaitKey();
}

class CommandChild : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* command = std::getenv(kChildVariable);
    if (command == nullptr) return;
    startRun();
    openConsole();
    setColours(7, 0);
    clearScreen();
    writeLine(" before");
    waitForKey();
    runCommand(command);
    writeText(" after");
    waitForKey();
    endRun();
  }
};

[[maybe_unused]] ::testing::Environment* const kChild =
    ::testing::AddGlobalTestEnvironment(new CommandChild);

std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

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
    PtyOptions options;
    options.argv = {selfPath(), "--gtest_filter=CommandInTerminal.*"};
    options.env = terminalEnvironment();
    options.env.push_back(std::string(kChildVariable) + "=" + c.command);
    PtySession s(options);

    ASSERT_TRUE(showsScreen(s, screen({" before"})));
    const termios toolModes = s.slaveTermios();
    EXPECT_EQ(toolModes.c_lflag & (ICANON | ECHO | ISIG), 0u);
    s.send("g");
    ASSERT_TRUE(showsScreen(s, screen(c.rows)));
    EXPECT_TRUE(sameModes(s.slaveTermios(), toolModes));
    EXPECT_FALSE(s.cursorVisible());
    EXPECT_FALSE(s.autowrap());
    EXPECT_EQ(s.scrollRegion(), (std::pair<int, int>{1, 24}));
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
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_TRUE(s.autowrap());
  EXPECT_EQ(s.scrollRegion(), (std::pair<int, int>{1, 25}));
  EXPECT_EQ(inst.dir().read("modes"), fresh.stty);
  EXPECT_TRUE(sameModes(s.slaveTermios(), fresh.modes));
  inst.dir().write("go", "");

  EXPECT_TRUE(showsScreen(s, summaryScreen(1)));
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.dir().read("commands"), "ramsg index\n");
  EXPECT_EQ(inst.utilityLog(), "index\n");
  // Left as found, the cursor below the closing block.
  EXPECT_TRUE(sameModes(s.slaveTermios(), fresh.modes));
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_TRUE(s.autowrap());
  EXPECT_EQ(s.scrollRegion(), (std::pair<int, int>{1, 25}));
  EXPECT_EQ(s.cursorRow(), 13);
  EXPECT_EQ(s.cursorCol(), 1);
}

}  // namespace
}  // namespace talvik::test
