// The Windows build under wine as a hostile host or an unlucky sysop meets
// it: a command line that only the system's own line still holds.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "tests/support/wine.h"

namespace talvik::test {
namespace {

const std::string kBinary = windowsBuildProgram("talvik.exe");

// Every file and directory under `root` with its content.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    tree[name] = entry.is_directory() ? "<directory>" : demo::readFile(entry.path().string());
  }
  return tree;
}

// The tool of the Windows build on an installation whose drive C: is the
// folder c/ of a temporary tree, RA=C:\RA, and a ramsg.cmd on the Windows
// PATH that logs its arguments and the folder it ran in.
class WindowsAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = whyWindowsProgramsCannotRun({"talvik.exe"});
    if (!reason.empty()) {
      if (wineRequired()) FAIL() << reason << ", and TALVIK_REQUIRE_WINE=1";
      GTEST_SKIP() << reason;
    }
    try {
      winePrefix();
    } catch (const std::exception& e) {
      FAIL() << "no wine prefix: " << e.what();
    }
    const std::string log = windowsPath(inst.dir().path("ramsg.log"));
    inst.dir().write("winbin/ramsg.cmd", "@echo off\r\n"
                                         ">>\"" + log + "\" echo %*\r\n"
                                         ">>\"" + log + "\" cd\r\n");
  }

  std::vector<std::string> windowsEnvironment() {
    return {"TALVIK_DRIVE_C=" + windowsPath(inst.dir().path("c")), "RA=C:\\RA",
            "WINEPATH=" + windowsPath(inst.dir().path("winbin"))};
  }

  /// cmd.exe in work/ running the batch file work/launch.cmd, which holds
  /// `lines` (CR LF each) after "@echo off". The system's cmd.exe by its
  /// full name: wine too looks for a bare name in the current folder first.
  PtyOptions throughBatch(const std::vector<std::string>& lines,
                          const std::vector<std::string>& env) {
    std::string batch = "@echo off\r\n";
    for (const std::string& line : lines) batch += line + "\r\n";
    inst.dir().write("work/launch.cmd", batch);
    return wineOptions("C:\\windows\\system32\\cmd.exe", {"/c", "launch.cmd"}, env,
                       inst.dir().path("work"));
  }

  /// The tool's name as a batch line starts with it.
  std::string quotedTool() { return "\"" + windowsPath(kBinary) + "\""; }

  Installation inst;
};

TEST_F(WindowsAttack, TextThatOnlyTheCommandLineHoldsShowsOnlyTheClosingBlock) {
  // The C runtime's arguments hold none of these: a tab is no argument to
  // it, and "" is an empty one.
  const struct {
    const char* name;
    const char* tail;
  } cases[] = {
      {"a tab", "\t"},
      {"a tab between blanks", " \t "},
      {"two quotes", " \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inst.writeHeaders({kDeletedHeader});
    PtyOptions options = throughBatch({quotedTool() + c.tail}, windowsEnvironment());
    const auto before = treeOf(inst.dir().path());
    PtySession s(options);

    ASSERT_EQ(s.waitExit(kWineStart), 0) << s.screenText();
    EXPECT_TRUE(showsScreen(s, screen(closingRows()), std::make_pair(8, 1)));
    // Nothing located: no probe of CONFIG.RA, no question, no change.
    EXPECT_EQ(treeOf(inst.dir().path()), before);
  }
}

}  // namespace
}  // namespace talvik::test
