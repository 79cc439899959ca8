// Colours outside the PC palette end the run with "Illegal function call".
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "services/console.h"
#include "tests/support/fault_process.h"
#include "tests/support/temp_dir.h"

namespace talvik::test {
namespace {

TEST(SetColours, OutsideThePaletteIsAnIllegalFunctionCall) {
  struct Case {
    std::int16_t foreground;
    std::int16_t background;
  };
  // Each pair puts one value just past an end of its range, foreground 0 to 31 or background 0 to
  // 15, and keeps the other valid.
  const Case cases[] = {{32, 0}, {-1, 0}, {7, 16}, {7, -1}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.foreground) + " on " + std::to_string(c.background));
    const std::string output = dir.path("out.txt");
    // The fatal report ends the process that makes the call, so a child makes it.
    const int status = runInFaultChild(
        [&c] {
          openConsole();
          setColours(c.foreground, c.background);
        },
        "", output);
    // Status 0 comes from the fatal report; a body that returned would give kBodyReturned.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
    // rfind from position 0 matches only at the start, so no output may precede the report.
    EXPECT_EQ(demo::readFile(output).rfind("\r\nIllegal function call in module TALVIK   at address ", 0), 0u)
        << demo::readFile(output);
  }
}

TEST(SetColours, TheWholePaletteAndBlinkingForegroundsAreAccepted) {
  TempDir dir;
  const int status = runInFaultChild(
      [] {
        openConsole();
        // The highest accepted pair; the next call takes the lowest.
        setColours(31, 15);
        setColours(0, 0);
        setColours(7, 0);
      },
      "", dir.path("out.txt"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kBodyReturned)
      << describeWaitStatus(status);
  EXPECT_EQ(demo::readFile(dir.path("out.txt")), "");
}

}  // namespace
}  // namespace talvik::test
