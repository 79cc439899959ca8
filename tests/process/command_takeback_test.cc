// The terminal taken back after a command that left its own modes on: the
// alternate screen, application cursor keys and keypad. The tool's screens
// that follow are on the main screen, and after the run the terminal is in
// its usual modes; a command that left them alone keeps the cursor where it
// ended. Under each terminal type the suite knows.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/command_child.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"
#include "tests/support/screens.h"
#include "tests/support/terminal_types.h"
#include "tests/support/terminfo_entry.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildVariable = "TALVIK_TEST_TAKEBACK_CHILD";

// The test binary started again under a terminal plays a small run around
// one command: a line, a key, the command, a text, a key.
[[maybe_unused]] const bool kChild = playsRunAroundCommand(kChildVariable);

// The modes a command may leave on, and the alternate screen only where the
// terminal's entry says how to leave it: elsewhere the tool cannot know.
constexpr const char* kApplicationKeys = "\\033[?1h\\033=";
constexpr const char* kAlternateScreen = "\\033[?1049h";

class TerminalType : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Looked up as any string capability is.
    const auto entry = readTerminfoEntry(GetParam(), {"rmcup"});
    if (!entry) {
      GTEST_SKIP() << "no terminfo entry for " << GetParam() << " (it comes with ncurses-term)";
    }
    hasAlternateScreen_ = !entry->keys.empty();
  }

  PtyOptions childOptions(const std::string& command) const {
    return runAroundCommand(kChildVariable, "Types/TerminalType.*", command,
                            withEntry(terminalEnvironment(), "TERM", "TERM=" + GetParam()));
  }

  bool hasAlternateScreen_ = false;
};

void expectUsualKeys(const PtySession& s) {
  EXPECT_FALSE(s.onAlternateScreen());
  EXPECT_FALSE(s.applicationCursorKeys());
  EXPECT_FALSE(s.applicationKeypad());
}

TEST_P(TerminalType, AfterTheCommandTheToolWritesOnTheMainScreenInUsualKeyModes) {
  struct Case {
    const char* label;
    std::string command;
    bool alternate;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      // Left alone, the modes stay, and the cursor where the command ended:
      // leaving an alternate screen it never entered moves nothing.
      {"main screen", "printf 'hello\\n'", false, {" before", "hello", " after"}},
      {"keys",
       std::string("printf '") + kApplicationKeys + "keys'",
       false,
       {" before", "keys after"}},
      // Written on the alternate screen, the cursor left where it was on
      // the main one when the command switched.
      {"alternate screen",
       std::string("printf '") + kAlternateScreen + kApplicationKeys +
           "\\033[10;5Hon the alternate screen\\033[2;1H'",
       true,
       {" before", " after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.alternate && !hasAlternateScreen_) continue;  // no way back it could know
    PtySession s(childOptions(c.command));
    ASSERT_TRUE(showsScreen(s, screen({" before"})));
    s.send("g");
    ASSERT_TRUE(showsScreen(s, screen(c.rows)))
        << "on the alternate screen: " << s.onAlternateScreen();
    if (c.alternate) {
      EXPECT_TRUE(s.usedAlternateScreen());
    }
    expectUsualKeys(s);
    // And the tool's own modes after them.
    expectRunModes(s);
    s.send("x");
    EXPECT_EQ(s.waitExit(), 0);
    expectUsualKeys(s);
    EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
  }
}

TEST_P(TerminalType, AUtilityLeavingItsModesOnGetsTheSummaryOnTheMainScreen) {
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  demo::writeFile(inst.dir().path("bin/ramsg"),
                  "#!/bin/sh\n"
                  "printf '" + std::string(hasAlternateScreen_ ? kAlternateScreen : "") +
                      kApplicationKeys + "indexing\\n'\n"
                      "echo \"$*\" >> '" + inst.dir().path("ramsg.log") + "'\n");
  ASSERT_EQ(::chmod(inst.dir().path("bin/ramsg").c_str(), 0755), 0);
  PtyOptions options = toolBehindShell(inst, "modes kept");
  options.env = withEntry(options.env, "TERM", "TERM=" + GetParam());
  PtySession s(options);
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  s.send("y");
  ASSERT_EQ(s.waitExit(), 0) << s.screenText();
  EXPECT_EQ(inst.utilityLog(), "index\n");
  EXPECT_EQ(s.usedAlternateScreen(), hasAlternateScreen_);

  // The summary and the closing block stand on the main screen, with the
  // shell's mark under them: the terminal's modes are the ones found.
  std::vector<std::string> rows = {"", " Finished", "", " Undeleted  1  File(s)", ""};
  rows.insert(rows.end(), closingRows().begin(), closingRows().end());
  rows.insert(rows.end(), {"", "", "modes kept"});
  EXPECT_EQ(s.screenText(), screen(rows));
  expectUsualKeys(s);
  EXPECT_TRUE(terminalAsFound(s, modesBehindShell()));
}

// The emulator tells these modes apart, so that their absence above means
// something.
TEST(TakeBack, TheEmulatorSeesTheModesACommandLeavesOn) {
  PtyOptions options;
  options.argv = {"/bin/sh", "-c",
                  std::string("printf '") + kAlternateScreen + kApplicationKeys + "set'; sleep 30"};
  options.env = terminalEnvironment();
  PtySession s(options);
  ASSERT_TRUE(s.waitForText("set")) << s.screenText();
  EXPECT_TRUE(s.onAlternateScreen());
  EXPECT_TRUE(s.applicationCursorKeys());
  EXPECT_TRUE(s.applicationKeypad());
  s.writeToScreen("\x1b[?1049l\x1b[?1l\x1b>");
  ASSERT_TRUE(s.waitFor(
      [](PtySession& p) { return p.screenText().find("set") == std::string::npos; }))
      << s.screenText();
  expectUsualKeys(s);
  EXPECT_TRUE(s.usedAlternateScreen());
}

// The terminal's reply to the question where the cursor stands comes late,
// and a resize comes before it: the wait for the reply goes on, and the
// repaint the resize asks for shows the print position that the reply gave.
TEST(TakeBack, AResizeWhileTheCursorIsAskedForDoesNotLoseTheReply) {
  PtySession s(runAroundCommand(kChildVariable, "TakeBack.*", "printf 'hello\\n'"));
  ASSERT_TRUE(showsScreen(s, screen({" before"})));
  const auto queries = [](PtySession& p) { return occurrences(p.rawOutput(), "\x1b[6n"); };
  ASSERT_EQ(queries(s), 1u);
  s.holdReplies();
  s.send("g");
  ASSERT_TRUE(s.waitFor([&](PtySession& p) { return queries(p) == 2; })) << s.screenText();
  s.resize(30, 80);
  // The tool is still waiting for the reply: nothing is drawn yet.
  EXPECT_FALSE(s.waitFor(
      [](PtySession& p) { return p.screenText().find(" after") != std::string::npos; }, 300ms));
  s.releaseReplies();
  // The command's line is not the tool's to draw again; " after" stands
  // where the command left the cursor.
  EXPECT_TRUE(showsScreen(s, screen({" before", "", " after"}, 30)));
  s.send("x");
  EXPECT_EQ(s.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalType, ::testing::ValuesIn(kTerminalTypes),
                         terminalTypeName);

}  // namespace
}  // namespace talvik::test
