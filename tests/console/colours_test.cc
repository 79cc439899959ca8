// Colours outside the PC palette end the run with "Illegal function call".
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "services/console/console.h"
#include "tests/support/fault_process.h"
#include "tests/support/temp_dir.h"

namespace talvik::test {
namespace {

TEST(SetColours, OutsideThePaletteIsAnIllegalFunctionCall) {
  struct Case {
    std::int16_t foreground;
    std::int16_t background;
  };
  const Case cases[] = {{32, 0}, {-1, 0}, {7, 16}, {7, -1}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.foreground) + " on " + std::to_string(c.background));
    const std::string output = dir.path("out.txt");
    const int status = runInFaultChild(
        [&c] {
          openConsole();
          setColours(c.foreground, c.background);
        },
        "", output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
    EXPECT_EQ(demo::readFile(output).rfind("\r\nIllegal function call in module TALVIK   at address ", 0), 0u)
        << demo::readFile(output);
  }
}

// A refused colour would end this process: reaching the checks is the
// acceptance.
TEST(SetColours, TheWholePaletteAndBlinkingForegroundsAreAccepted) {
  openModelConsole(80, 25);
  setColours(31, 15);
  EXPECT_EQ(consoleModel().textAttribute(), attributeOf(31, 15));
  setColours(0, 0);
  setColours(7, 0);
  EXPECT_EQ(consoleModel().textAttribute(), attributeOf(7, 0));
  // Nothing was written: no report, no cell changed.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(consoleModel().rowText(row), Text(80, ' ')) << row;
}

}  // namespace
}  // namespace talvik::test
