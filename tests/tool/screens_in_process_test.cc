// The tool's own question and summary screens, run in process on a console
// of the model alone: what they build, cell by cell, and the keys that
// decide the question.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "services/console/console.h"
#include "tests/support/screens.h"
#include "message_header.h"
#include "tool/run.h"
#include "tool/scan.h"

namespace talvik::test {
namespace {

// The model's rows, trailing blanks trimmed, as screen() joins them.
std::string modelScreen() {
  const ScreenModel& model = consoleModel();
  std::string joined;
  for (int row = 1; row <= model.height(); ++row) {
    std::string text = model.rowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    joined += text;
    if (row < model.height()) joined += '\n';
  }
  return joined;
}

TEST(ScreensInProcess, TheQuestionShowsTheHeaderUnderTheLineBreakingRule) {
  demo::HeaderFields fields;
  fields.from = "Anna Sysop";
  fields.to = "All";
  fields.subject = "Welcome";
  fields.area = 42;
  openModelConsole(80, 25);
  showHeader(decode(demo::buildHeader(fields)));
  EXPECT_EQ(modelScreen(), screen(headerRows(fields)));
  EXPECT_EQ(consoleModel().row(), 11);
  EXPECT_EQ(consoleModel().column(), 1);
}

TEST(ScreensInProcess, AFieldWiderThanTheScreenBreaksBeforeIt) {
  demo::HeaderFields fields;
  fields.from = std::string(30, 'F');
  openModelConsole(20, 25);
  showHeader(decode(demo::buildHeader(fields)));
  // " From : " fits; the 30-character item does not fit after it, so it
  // starts a line of its own and runs on into the next.
  EXPECT_EQ(consoleModel().rowText(3), " From :             ");
  EXPECT_EQ(consoleModel().rowText(4), std::string(20, 'F'));
  EXPECT_EQ(consoleModel().rowText(5), std::string(10, 'F') + std::string(10, ' '));
}

TEST(ScreensInProcess, OnlyYAndNDecideTheQuestion) {
  struct Case {
    std::vector<Text> keys;
    bool undelete;
  };
  const Case cases[] = {
      {{"Y"}, true},
      {{"y"}, true},
      {{"N"}, false},
      {{"n"}, false},
      {{"", "x", std::string("\0;", 2), " ", "\r", "y"}, true},
      {{"j", "", "Q", "n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    openModelConsole(80, 25, nullptr, c.keys);
    EXPECT_EQ(askUndelete(), c.undelete);
  }
}

TEST(ScreensInProcess, NothingUndeletedIsSaidOnAClearedScreen) {
  openModelConsole(80, 25);
  writeLine("left over from the question");
  showSummary(0);
  EXPECT_EQ(modelScreen(), screen({"", " No messages undeleted", "", ""}));
}

}  // namespace
}  // namespace talvik::test
