// The Windows build end to end: talvik.exe under wine in a pseudo-terminal
// with libvterm as its screen, the installation in a temporary tree that
// drive C: stands for, and cmd.exe running a stand-in ramsg.cmd.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "tests/support/answers.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"
#include "tests/support/screens.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/wine.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
using demo::HeaderFields;

const std::string kBinary = windowsBuildProgram("talvik.exe");
const std::string kShareHolder = windowsBuildProgram("hold_share.exe");
const char kPause[] = "Hit any key to return to system";


// The whole screen reads `expected` within `timeout`; on failure both
// screens show.
::testing::AssertionResult showsWithin(PtySession& s, const std::string& expected,
                                       std::chrono::milliseconds timeout) {
  s.waitFor([&](PtySession& p) { return p.screenText() == expected; }, timeout);
  return showsScreen(s, expected);
}


// The program has not ended within a grace period that lets wine's console
// act on what was typed.
bool stillRunning(PtySession& s) { return !s.waitExit(1500ms).has_value(); }


// Grey on black, as the tool draws every cell: wine shows the console's
// usual colours as the terminal's default ones, any other as itself.
void expectGreyOnBlack(const PtySession& s) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const auto fg = s.cellFg(row, col);
      const auto bg = s.cellBg(row, col);
      if (s.cellChar(row, col) != U' ') {
        ASSERT_TRUE(fg.isDefault || (fg.indexed && fg.index == 7)) << row << "," << col;
      }
      ASSERT_TRUE(bg.isDefault || (bg.indexed && bg.index == 0)) << row << "," << col;
    }
  }
}

// A pipe whose ends are closed when it goes.
struct Pipe {
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      readEnd = ends[0];
      writeEnd = ends[1];
    }
  }
  ~Pipe() {
    closeEnd(readEnd);
    closeEnd(writeEnd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  static void closeEnd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int readEnd = -1;
  int writeEnd = -1;
};

// The tool of the Windows build on an installation whose drive C: is the
// folder c/ of a temporary tree (TALVIK_DRIVE_C), RA=C:\RA, and a ramsg.cmd
// on the Windows PATH that logs its arguments, its current folder and the
// header file as it finds it.
class WindowsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVIK_NEEDS_WINDOWS_PROGRAMS({"talvik.exe", "hold_share.exe"});
    inst.dir().makeDirectory("winbin");
    writeRamsg("winbin");
  }

  /// Writes the stand-in ramsg.cmd into the folder `relative` of the tree.
  void writeRamsg(const std::string& relative) {
    const std::string log = windowsPath(inst.dir().path("ramsg.log"));
    inst.dir().write(relative + "/ramsg.cmd",
                     "@echo off\r\n"
                     ">>\"" + log + "\" echo %*\r\n"
                     ">>\"" + log + "\" cd\r\n"
                     "copy /b \"" + windowsPath(inst.headerPath()) + "\" \"" +
                         windowsPath(inst.dir().path("seen.bbs")) + "\" >nul\r\n");
  }

  std::vector<std::string> windowsEnvironment() {
    return {"TALVIK_DRIVE_C=" + windowsPath(inst.dir().path("c")), "RA=C:\\RA",
            "WINEPATH=" + windowsPath(inst.dir().path("winbin"))};
  }

  /// The tool with `args`, in work/, with `env` as its environment.
  PtyOptions tool(const std::vector<std::string>& args,
                  const std::vector<std::string>& env) {
    return wineOptions(kBinary, args, env, inst.dir().path("work"));
  }
  PtyOptions tool(const std::vector<std::string>& args = {}) {
    return tool(args, windowsEnvironment());
  }

  /// What the stand-in logs for one run of "ramsg index" from work/.
  std::string indexRunLog() {
    return "index\r\n" + windowsPath(inst.dir().path("work")) + "\r\n";
  }

  Installation inst;
};

TEST_F(WindowsTool, CommandLineTextShowsOnlyTheClosingBlock) {
  const std::vector<std::string> cases[] = {{"x"}, {"/?"}, {"two", "words"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    inst.writeHeaders({kDeletedHeader});
    const auto before = treeOf(inst.dir().path());
    PtySession s(tool(args));

    ASSERT_EQ(s.waitExit(kWineStart), 0) << s.screenText();
    EXPECT_TRUE(showsScreen(s, screen(closingRows()), std::make_pair(8, 1)));
    EXPECT_TRUE(s.cursorVisible());
    expectGreyOnBlack(s);
    // Nothing located: no probe of CONFIG.RA, no change, no index run.
    EXPECT_EQ(treeOf(inst.dir().path()), before);
  }
}

TEST_F(WindowsTool, AnswerDecidesTheUndelete) {
  for (const Answer& c : kAnswers) {
    SCOPED_TRACE(c.key);
    std::filesystem::remove(inst.dir().path("ramsg.log"));
    std::filesystem::remove(inst.dir().path("seen.bbs"));
    HeaderFields h = deletedHeader("Bert Caller", "Door game keeps hanging up", 12);
    h.to = "Anna Sysop";
    h.date = "12-02-26";
    h.time = "21:40";
    inst.writeHeaders({liveHeader("Anna"), h, liveHeader("Zed")});
    const std::string before = inst.headerBytes();
    PtySession s(tool());

    // Wine's console moves the terminal's cursor only while it shows, so
    // where the hidden cursor waits cannot be seen here.
    ASSERT_TRUE(asksUnderWine(s, screen(headerRows(h)), kWineStart));
    EXPECT_FALSE(s.cursorVisible());
    expectGreyOnBlack(s);
    EXPECT_TRUE(stillRunning(s));
    EXPECT_EQ(inst.headerBytes(), before);

    s.send(c.key);
    EXPECT_TRUE(showsWithin(s, summaryScreen(c.accepts ? 1 : 0), kWineStep));
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    // Only the deleted bit of the second record goes; 02h stays.
    const std::string expected = c.accepts ? withAttribute(before, 2, 0x02) : before;
    EXPECT_EQ(inst.headerBytes(), expected);
    EXPECT_EQ(inst.utilityLog(), c.accepts ? indexRunLog() : "");
    // ramsg saw the undelete on disk already.
    if (c.accepts) {
      EXPECT_EQ(inst.dir().read("seen.bbs"), expected);
    }
  }
}

TEST_F(WindowsTool, CmdFindsRamsgWhereItLooks) {
  // winbin/ is on the Windows PATH; work/ is the current folder.
  for (const char* folder : {"work", "winbin"}) {
    SCOPED_TRACE(folder);
    std::filesystem::remove(inst.dir().path("winbin/ramsg.cmd"));
    std::filesystem::remove(inst.dir().path("ramsg.log"));
    writeRamsg(folder);
    inst.writeHeaders({kDeletedHeader});
    PtySession s(tool());

    ASSERT_TRUE(asksUnderWine(s, screen(headerRows(kDeletedHeader)), kWineStart));
    s.send("y");
    EXPECT_TRUE(showsWithin(s, summaryScreen(1), kWineStep));
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    EXPECT_EQ(inst.utilityLog(), indexRunLog());
    std::filesystem::remove(inst.dir().path("work/ramsg.cmd"));
  }
}

TEST_F(WindowsTool, DriveLettersAreNativeWhereNoVariableMapsThem) {
  inst.writeConfig(windowsPath(inst.dir().path("c/ra/msgbase")));
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  const std::string before = inst.headerBytes();
  std::vector<std::string> env = {"RA=" + windowsPath(inst.dir().path("c/ra")),
                                  "WINEPATH=" + windowsPath(inst.dir().path("winbin"))};
  PtySession s(tool({}, env));

  ASSERT_TRUE(asksUnderWine(s, screen(headerRows(kDeletedHeader)), kWineStart));
  s.send("y");
  EXPECT_TRUE(showsWithin(s, summaryScreen(1), kWineStep));
  EXPECT_EQ(s.waitExit(kWineStep), 0);
  EXPECT_EQ(inst.headerBytes(), withAttribute(before, 2, 0x00));
  EXPECT_EQ(inst.utilityLog(), indexRunLog());
}

TEST_F(WindowsTool, MissingInstallationIsReported) {
  struct Case {
    const char* name;
    const char* raEntry;  // empty: no RA at all
    const char* report;   // empty: the tool's own screen, no pause
  };
  const Case cases[] = {
      {"RA unset", "", ""},
      {"RA names a missing folder", "RA=C:\\NOWHERE", "Path not found"},
      {"RA names a drive that does not exist", "RA=Q:\\RA", "Path not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inst.writeHeaders({kDeletedHeader});
    const std::string headers = inst.headerBytes();
    std::vector<std::string> env = windowsEnvironment();
    std::erase_if(env, [](const std::string& e) { return e.starts_with("RA="); });
    if (*c.raEntry != '\0') env.push_back(c.raEntry);
    PtySession s(tool({}, env));

    if (*c.report == '\0') {
      EXPECT_TRUE(showsWithin(
          s, screen({"", " REMOTEACCESS enviroment not set up in Autoexec.BAT file"}), kWineStart));
      EXPECT_EQ(s.waitExit(kWineStep), 0);
    } else {
      ASSERT_TRUE(s.waitForText(kPause, kWineStart)) << s.screenText();
      // On the cleared screen: the report's own line end, the report, the
      // pause's line end and its text.
      const std::string reported = s.rowText(2);
      EXPECT_TRUE(std::regex_match(reported, std::regex(reportText(c.report) +
                                                        "[0-9A-F]{4}:[0-9A-F]{4}")))
          << reported;
      EXPECT_EQ(s.screenText(), screen({"", reported, "", kPause}));
      EXPECT_TRUE(stillRunning(s)) << "ended without a key";
      EXPECT_EQ(pressUntilEnded(s), 0);
      EXPECT_EQ(s.rowText(5), "");  // the key is not echoed
    }
    EXPECT_FALSE(inst.dir().exists("c/NOWHERE"));
    EXPECT_EQ(inst.headerBytes(), headers);
    EXPECT_EQ(inst.utilityLog(), "");
  }
}

TEST_F(WindowsTool, OtherKeysLeaveTheQuestionStanding) {
  for (const NotAnAnswer& c : kKeysThatDoNotAnswer) {
    SCOPED_TRACE(c.name);
    // Two deleted headers: a key that wrongly answered would make the "n"
    // below answer the second one instead of the first.
    const HeaderFields first = deletedHeader("First Caller", "one");
    const HeaderFields second = deletedHeader("Second Caller", "two");
    inst.writeHeaders({first, second});
    const std::string before = inst.headerBytes();
    PtySession s(tool());
    ASSERT_TRUE(asksUnderWine(s, screen(headerRows(first)), kWineStart));

    s.send(c.bytes);
    EXPECT_TRUE(stillRunning(s));
    EXPECT_TRUE(showsScreen(s, screen(headerRows(first))));
    s.send("n");
    EXPECT_TRUE(asksUnderWine(s, screen(headerRows(second)), kWineStep));
    EXPECT_EQ(inst.headerBytes(), before);
    s.send("n");
    EXPECT_TRUE(showsWithin(s, summaryScreen(0), kWineStep));
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    EXPECT_EQ(inst.headerBytes(), before);
    EXPECT_EQ(inst.utilityLog(), "");
  }
}

TEST_F(WindowsTool, HeaderFileHeldByAnotherProgramRefusesTheUndelete) {
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  const std::string before = inst.headerBytes();
  Pipe holderInput;
  ASSERT_GE(holderInput.writeEnd, 0);
  PtyOptions hold =
      wineOptions(kShareHolder, {windowsPath(inst.headerPath())}, {}, inst.dir().path());
  hold.stdinFd = holderInput.readEnd;
  PtySession holder(hold);
  Pipe::closeEnd(holderInput.readEnd);
  ASSERT_TRUE(holder.waitForText("held", kWineStart)) << holder.screenText();

  PtySession s(tool());
  // Reading is shared: the scan goes on as usual.
  ASSERT_TRUE(asksUnderWine(s, screen(headerRows(kDeletedHeader)), kWineStart));
  s.send("y");
  ASSERT_TRUE(s.waitForText(kPause, kWineStep)) << s.screenText();
  // Below the question: the report's own line end, the report, the pause.
  EXPECT_EQ(s.rowText(10), "  Undelete ?");
  EXPECT_EQ(s.rowText(11), "");
  EXPECT_TRUE(std::regex_match(
      s.rowText(12), std::regex(reportText("Permission denied") + "[0-9A-F]{4}:[0-9A-F]{4}")))
      << s.screenText();
  EXPECT_EQ(s.rowText(13), "");
  EXPECT_EQ(s.rowText(14), kPause);
  EXPECT_TRUE(stillRunning(s)) << "ended without a key";
  EXPECT_EQ(inst.headerBytes(), before);

  EXPECT_EQ(pressUntilEnded(s), 0);
  EXPECT_EQ(s.rowText(15), "");  // the key is not echoed
  EXPECT_EQ(inst.headerBytes(), before);
  EXPECT_EQ(inst.utilityLog(), "");
  // Its input ends: the holder lets the file go and ends.
  Pipe::closeEnd(holderInput.writeEnd);
  EXPECT_EQ(holder.waitExit(kWineStep), 0) << holder.screenText();
}

}  // namespace
}  // namespace talvik::test
