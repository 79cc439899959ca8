// The console on a real terminal: the modes the tool sets for its run, and
// the terminal handed back as it was found at the normal end.
#include <termios.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

using demo::HeaderFields;

TEST(ConsoleOnTerminal, NormalEndHandsTheTerminalBackAsFound) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<HeaderFields> headers;
    const char* answers;  // typed at each question
    int rowAfterBlock;
  };
  const Case cases[] = {
      {"closing block only", {"x"}, {}, "", 8},
      {"nothing deleted", {}, {kLiveHeader}, "", 12},
      // The index command has the screen in between: the modes go and come back.
      {"one undeleted", {}, {kLiveHeader, kDeletedHeader}, "y", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    if (!c.headers.empty()) inst.writeHeaders(c.headers);
    // The shell prints Z where the modes came back, in the pen the tool left.
    PtySession s(toolBehindShell(inst, "Z", c.args));
    if (*c.answers != '\0') {
      ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
      s.send(c.answers);
    }
    ASSERT_EQ(s.waitExit(), 0) << s.screenText();

    EXPECT_EQ(s.rowText(c.rowAfterBlock - 3), " Version 1.0");
    EXPECT_EQ(s.rowText(c.rowAfterBlock), "Z") << s.screenText();
    EXPECT_EQ(s.cellChar(c.rowAfterBlock, 1), U'Z');
    EXPECT_TRUE(s.cellFg(c.rowAfterBlock, 1).isDefault);
    EXPECT_TRUE(s.cellBg(c.rowAfterBlock, 1).isDefault);
    EXPECT_TRUE(terminalAsFound(s, modesBehindShell()));
    EXPECT_FALSE(s.usedAlternateScreen());
  }
}

TEST(ConsoleOnTerminal, RunModesHoldAtTheQuestion) {
  // Thirty line feeds in the subject scroll the text view well past its
  // bottom; only rows 1 to 24 may move.
  Installation inst;
  HeaderFields header = kDeletedHeader;
  header.subject = std::string(30, '\n');
  inst.writeHeaders({header});
  PtySession s(inst.toolOptions());
  // The question's own line end scrolls once more: wait for the whole screen.
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return p.rowText(23) == "  Undelete ?"; }))
      << s.screenText();

  expectRunModes(s);

  // Lines: 2 empty, From, To, Date, Time, " Subject : ", 30 empty, area,
  // empty, question, and the empty line the cursor stands on: 41 in all, of
  // which the view shows the last 24.
  for (int row = 1; row <= 20; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(s.rowText(row), "");
  }
  EXPECT_EQ(s.rowText(21), " Message area # 1");
  EXPECT_EQ(s.rowText(22), "");
  EXPECT_EQ(s.rowText(23), "  Undelete ?");
  EXPECT_EQ(s.rowText(24), "");
  EXPECT_EQ(s.rowText(25), "");
  EXPECT_EQ(s.cursorRow(), 24);
  EXPECT_EQ(s.cursorCol(), 1);
  // Rows scrolled in are blanks painted in the fill colours.
  EXPECT_EQ(s.cellBg(22, 40).index, 0);
  EXPECT_FALSE(s.cellBg(22, 40).isDefault);

  s.send("n");
  EXPECT_TRUE(s.waitForText("No messages undeleted")) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);
}

}  // namespace
}  // namespace talvik::test
