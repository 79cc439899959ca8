// The line after the run on the Windows build, under wine: how cmd.exe
// ended "ramsg index" reaches standard error once the console is handed
// back, and a run whose index is rebuilt says nothing there.
#include <gtest/gtest.h>

#include <filesystem>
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
    std::string expected;
  };
  // The line that rebuilds the index names the ramsg.cmd that cmd.exe
  // found, with the board's variables, as cmd.exe's prompt takes it.
  const std::string rebuild =
      "the board's index was not rebuilt; rebuild it with the line below, then look at the base "
      "with talvik-check:\n    set \"RA=C:\\RA\" && set \"TALVIK_DRIVE_C=" +
      windowsPath(inst.dir().path("c")) + "\" && \"" + windowsPath(inst.dir().path("winbin")) +
      "\\ramsg.cmd\" index";
  const Case cases[] = {
      {"ramsg ends with errorlevel 3", "@exit /b 3\r\n",
       "talvik: \"ramsg index\" ended with exit status 3: " + rebuild + "\n"},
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

// The line, typed as it stands at cmd.exe's prompt (here the one line of
// a batch file: it holds no %, so a batch file takes it as the prompt
// does) in a session that has neither RA nor a drive variable, runs that
// ramsg.cmd with the board's variables.
TEST_F(WindowsAfterRun, TheLineThatRebuildsTheIndexWorksWhenTyped) {
  const std::string log = windowsPath(inst.dir().path("typed.log"));
  inst.dir().write("winbin/ramsg.cmd",
                   "@echo off\r\nif \"%~1\"==\"--talvik-probe\" exit /b 2\r\n"
                   ">>\"" + log + "\" echo %*;%RA%;%TALVIK_DRIVE_C%\r\nexit /b 3\r\n");
  inst.writeHeaders({kDeletedHeader});
  PtyOptions options = tool();
  const std::string errPath = inst.dir().path("err.txt");
  std::vector<std::string> argv = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh",
                                   errPath};
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  {
    PtySession s(options);
    ASSERT_TRUE(asks(s, kDeletedHeader, kWineStart));
    s.send("y");
    EXPECT_EQ(s.waitExit(kWineStep), 0);
  }
  std::filesystem::remove(inst.dir().path("typed.log"));
  std::vector<std::string> typed;
  for (const std::string& line : linesOf(inst.dir().read("err.txt"))) {
    if (line.rfind("    ", 0) == 0) typed.push_back(line.substr(4));
  }
  ASSERT_EQ(typed.size(), 1u) << inst.dir().read("err.txt");
  PtySession s(throughBatch({typed[0]}, {}));
  EXPECT_EQ(s.waitExit(kWineStart), 3);
  EXPECT_EQ(inst.dir().read("typed.log"),
            "index;C:\\RA;" + windowsPath(inst.dir().path("c")) + "\r\n");
}

}  // namespace
}  // namespace talvik::test
