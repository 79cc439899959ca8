// The line after the run on the Windows build, under wine: how cmd.exe
// ended "ramsg index" reaches standard error once the console is handed
// back, and a run whose index is rebuilt says nothing there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/lines.h"
#include "tests/support/screens.h"
#include "tests/support/wine.h"
#include "tests/support/wine_installation.h"

namespace talvik::test {
namespace {

class WindowsAfterRun : public WineInstallation {};

TEST_F(WindowsAfterRun, TheIndexCommandsExitCodeIsALineOnStandardError) {
  struct Case {
    const char* label;
    const char* ramsg;  // the body of winbin/ramsg.cmd; nullptr: none there
    const char* expected;
  };
  const Case cases[] = {
      {"ramsg ends with errorlevel 3", "@exit /b 3\r\n",
       "talvik: \"ramsg index\" ended with exit status 3: the board's index was not rebuilt; run "
       "ramsg index, then talvik-check\n"},
      {"ramsg rebuilds the index", "@exit /b 0\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    inst.dir().write("winbin/ramsg.cmd", c.ramsg);
    inst.writeHeaders({kDeletedHeader});
    PtyOptions options = tool();
    const std::string errPath = inst.dir().path("err.txt");
    std::vector<std::string> argv = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh",
                                     errPath};
    argv.insert(argv.end(), options.argv.begin(), options.argv.end());
    options.argv = argv;
    PtySession s(options);
    ASSERT_TRUE(asks(s, kDeletedHeader, kWineStart));
    s.send("y");
    EXPECT_TRUE(showsWithin(s, summaryScreen(1, windowsClosingRows()), kWineStep));
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    EXPECT_EQ(inst.dir().read("err.txt"), c.expected);
  }
}

}  // namespace
}  // namespace talvik::test
