// The run sequence end to end, on a terminal and with redirected output:
// the closing block after command-line text, the summary screens and the
// index command.
#include <termios.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "tests/support/tree_snapshot.h"

namespace talvik::test {
namespace {

using demo::HeaderFields;


void expectScreen(const PtySession& s, const std::vector<std::string>& rows) {
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    const auto index = static_cast<std::size_t>(row - 1);
    EXPECT_EQ(s.rowText(row), index < rows.size() ? rows[index] : "");
  }
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RunOnTerminal, CommandLineTextShowsOnlyTheClosingBlock) {
  for (const char* text : {"x", "\t"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    Installation inst;
    const auto before = treeOf(inst.dir().path());
    PtySession s(inst.toolOptions({text}));
    ASSERT_EQ(s.waitExit(), 0) << s.screenText();

    // Still standing after the end, in light grey on black painted cell by
    // cell, on a screen cleared in black.
    expectScreen(s, closingRows());
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const auto fg = s.cellFg(row, col);
        const auto bg = s.cellBg(row, col);
        if (s.cellChar(row, col) != U' ') {
          ASSERT_TRUE(fg.indexed && !fg.isDefault && fg.index == 7) << row << "," << col;
        }
        ASSERT_TRUE(bg.indexed && !bg.isDefault && bg.index == 0) << row << "," << col;
      }
    }
    EXPECT_EQ(s.cursorRow(), 8);
    EXPECT_EQ(s.cursorCol(), 1);
    EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
    // Nothing located: no probe of CONFIG.RA, no header file, no index run.
    EXPECT_EQ(treeOf(inst.dir().path()), before);
  }
}

TEST(RunOnTerminal, SummaryFollowsTheAnswers) {
  const std::vector<std::string> nothingUndeleted = {"", " No messages undeleted", "", ""};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<HeaderFields> headers;
    const char* answer;  // empty: no question is expected
    std::vector<std::string> screen;
    const char* utilityLog;
    std::vector<HeaderFields> headersAfter;
  };
  const Case cases[] = {
      // Blanks alone are no command-line text: the tool runs normally.
      {"nothing deleted, blanks as arguments", {"  "}, {kLiveHeader, kLiveHeader}, "",
       nothingUndeleted + closingRows(), "", {kLiveHeader, kLiveHeader}},
      {"declined", {}, {kLiveHeader, kDeletedHeader}, "n", nothingUndeleted + closingRows(), "",
       {kLiveHeader, kDeletedHeader}},
      {"undeleted", {}, {kLiveHeader, kDeletedHeader, kLiveHeader}, "y",
       std::vector<std::string>{"", " Finished", "", " Undeleted  1  File(s)", ""} + closingRows(),
       "index\n", {kLiveHeader, undeleted(kDeletedHeader), kLiveHeader}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    inst.writeHeaders(c.headers);
    PtySession s(inst.toolOptions(c.args));
    if (*c.answer != '\0') {
      ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
      s.send(c.answer);
    }
    ASSERT_EQ(s.waitExit(), 0) << s.screenText();
    expectScreen(s, c.screen);
    EXPECT_EQ(inst.utilityLog(), c.utilityLog);
    EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes(c.headersAfter));
  }
}

TEST(RunRedirected, OutputIsPlainBytesWithCrLf) {
  const std::string closing =
      " talvik - brings back deleted messages of a Hudson message base\r\n\r\n"
      " See man talvik; run talvik-check before and after.\r\n\r\n"
      " Version 1.0\r\n\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {"command-line text", {"x"}, closing},
      {"nothing deleted", {}, "\r\n No messages undeleted\r\n\r\n\r\n" + closing},
  };
  const termios fresh = freshTerminalModes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    inst.writeHeaders({kLiveHeader});
    PtySession s(inst.toolOptionsWritingTo("out.txt", c.args));
    ASSERT_EQ(s.waitExit(), 0);
    const std::string bytes = inst.dir().read("out.txt");
    EXPECT_EQ(bytes, c.expected);
    EXPECT_EQ(bytes.find('\x1b'), std::string::npos);
    // The keyboard was still the terminal's: its modes are back as well.
    EXPECT_TRUE(terminalAsFound(s, fresh));
  }
}

}  // namespace
}  // namespace talvik::test
