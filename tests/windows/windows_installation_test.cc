// Where the Windows build finds the board, end to end under wine: drive
// letters mapped or native, RA missing or pointing nowhere, device names
// where folders are looked for, folders named with characters that code
// page 437 lacks, ramsg found where cmd.exe looks, an environment without
// ComSpec and a program of the interpreter's name in the current folder,
// and a header file that another program holds.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"
#include "tests/support/screens.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/wine_installation.h"
#include "tests/support/wine.h"
#include "message_header.h"

namespace talvik::test {
namespace {

const std::string kShareHolder = windowsBuildProgram("hold_share.exe");
const char kPause[] = "Hit any key to return to system";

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

class WindowsInstallation : public WineInstallation {
 protected:
  /// The undelete of a deleted header, with drive C: mapped into
  /// `folder` (a link to c/) and with RA in it.
  void undeletesThroughFolder(const std::string& folder);
};

TEST_F(WindowsInstallation, CmdFindsRamsgWhereItLooks) {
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
    EXPECT_TRUE(showsWithin(s, summaryScreen(1, windowsClosingRows()), kWineStep));
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    EXPECT_EQ(inst.utilityLog(), indexRunLog());
    std::filesystem::remove(inst.dir().path("work/ramsg.cmd"));
  }
}

TEST_F(WindowsInstallation, DriveLettersAreNativeWhereNoVariableMapsThem) {
  inst.writeConfig(windowsPath(inst.dir().path("c/ra/msgbase")));
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  const std::string before = inst.headerBytes();
  std::vector<std::string> env = {"RA=" + windowsPath(inst.dir().path("c/ra")),
                                  "WINEPATH=" + windowsPath(inst.dir().path("winbin"))};
  PtySession s(tool({}, env));

  ASSERT_TRUE(asksUnderWine(s, screen(headerRows(kDeletedHeader)), kWineStart));
  s.send("y");
  EXPECT_TRUE(showsWithin(s, summaryScreen(1, windowsClosingRows()), kWineStep));
  EXPECT_EQ(s.waitExit(kWineStep), 0);
  EXPECT_EQ(inst.headerBytes(), withAttribute(before, 2, 0x00));
  EXPECT_EQ(inst.utilityLog(), indexRunLog());
}

TEST_F(WindowsInstallation, MissingInstallationIsReported) {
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

TEST_F(WindowsInstallation, DeviceNamedFolderIsAPathNotFound) {
  // As the Linux build finds them: no folder of these names is there.
  const struct {
    const char* name;
    const char* variable;  // replaced in the environment, or empty
    const char* entry;
    const char* baseDirectory;  // CONFIG.RA's field
  } cases[] = {
      {"base directory CON", "", "", "C:\\CON"},
      {"base directory CON.TXT in a folder", "", "", "C:\\RA\\CON.TXT"},
      {"base directory CONOUT$", "", "", "C:\\RA\\CONOUT$"},
      {"RA in CONIN$", "RA", "RA=C:\\CONIN$", "C:\\RA\\MSGBASE"},
      {"drive C: mapped to CON", "TALVIK_DRIVE_C", "TALVIK_DRIVE_C=CON", "C:\\RA\\MSGBASE"},
      // Spelled in the system's own namespaces, with either separator.
      {"drive C: mapped into \\\\.\\CONOUT$", "TALVIK_DRIVE_C",
       "TALVIK_DRIVE_C=\\\\.\\CONOUT$", "C:\\RA\\MSGBASE"},
      {"drive C: mapped into \\\\?\\CONOUT$", "TALVIK_DRIVE_C",
       "TALVIK_DRIVE_C=\\\\?\\CONOUT$", "C:\\RA\\MSGBASE"},
      {"drive C: mapped into //./conin$", "TALVIK_DRIVE_C", "TALVIK_DRIVE_C=//./conin$",
       "C:\\RA\\MSGBASE"},
  };
  for (const auto& c : cases) {
    // On the console, and with no console at all (a run started detached,
    // its streams in files), where the console's names open nothing.
    for (const bool detached : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (detached ? ", detached" : ", on the console"));
      inst.writeConfig(c.baseDirectory);
      inst.writeHeaders({kDeletedHeader});
      std::vector<std::string> env = windowsEnvironment();
      if (*c.variable != '\0') env = withEntry(env, c.variable, c.entry);
      PtyOptions options = tool({}, env);
      if (detached) options = detachedWithStreamsIn(options, "streams");
      const auto before = treeOf(inst.dir().path());
      PtySession s(options);

      if (detached) {
        ASSERT_EQ(s.waitExit(kWineStart), 0) << s.screenText();
        expectReport(inst.dir().read("streams/out"), "Path not found");
        std::filesystem::remove(inst.dir().path("streams/out"));
      } else {
        ASSERT_TRUE(s.waitForText(kPause, kWineStart)) << s.screenText();
        const std::string reported = s.rowText(2);
        EXPECT_TRUE(std::regex_match(
            reported, std::regex(reportText("Path not found") + "[0-9A-F]{4}:[0-9A-F]{4}")))
            << reported;
        EXPECT_EQ(pressUntilEnded(s), 0);
      }
      EXPECT_EQ(treeOf(inst.dir().path()), before);
    }
  }
}

TEST_F(WindowsInstallation, FoldersNamedOutsideCodePage437AreFound) {
  // The board's tree in a folder of the user's, as the system names it:
  // letters that code page 437 lacks, and characters that it has only as
  // the glyphs of control bytes (section and pilcrow signs, a heart).
  for (const char* folder : {"\u0141\u00f3d\u017a", "Akte \u00a71 \u00b6 \u2665"}) {
    SCOPED_TRACE(folder);
    std::filesystem::remove_all(inst.dir().path("linked"));
    std::filesystem::create_directory(inst.dir().path("linked"));
    std::filesystem::create_directory_symlink(inst.dir().path("c"),
                                              inst.dir().path(std::string("linked/") + folder));
    undeletesThroughFolder(std::string("linked/") + folder);
  }
}

void WindowsInstallation::undeletesThroughFolder(const std::string& folder) {
  const std::string winbin = "WINEPATH=" + windowsPath(inst.dir().path("winbin"));
  const struct {
    const char* name;
    std::vector<std::string> env;
    std::string baseDirectory;
  } cases[] = {
      {"drive C: mapped into it",
       {"TALVIK_DRIVE_C=" + windowsPath(inst.dir().path(folder)), "RA=C:\\RA", winbin},
       "C:\\RA\\MSGBASE"},
      {"RA in it", {"RA=" + windowsPath(inst.dir().path(folder + "/ra")), winbin},
       windowsPath(inst.dir().path("c/ra/msgbase"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(inst.dir().path("ramsg.log"));
    inst.writeConfig(c.baseDirectory);
    inst.writeHeaders({kLiveHeader, kDeletedHeader});
    const std::string before = inst.headerBytes();
    PtySession s(tool({}, c.env));

    ASSERT_TRUE(asks(s, kDeletedHeader, kWineStart));
    s.send("y");
    EXPECT_TRUE(s.waitForText("Undeleted  1  File(s)", kWineStep)) << s.screenText();
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    std::string expected = before;
    expected[kHeaderSize + header_offset::Attribute] &= '\xFE';  // the deleted bit goes
    EXPECT_EQ(inst.headerBytes(), expected);
    EXPECT_EQ(inst.utilityLog(), "index\r\n" + windowsPath(inst.dir().path("work")) + "\r\n");
  }
}

TEST_F(WindowsInstallation, WithoutComSpecTheSystemsInterpreterRuns) {
  // A program named cmd.exe in the current folder, as anyone may leave one
  // there; it ends at once, running no ramsg.
  std::filesystem::copy_file(windowsBuildProgram("error_numbers.exe"),
                             inst.dir().path("work/cmd.exe"));
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  // Wine puts its own ComSpec into every environment: the batch takes it
  // out for the tool.
  PtySession s(throughBatch({"set ComSpec=", quotedTool()}, windowsEnvironment()));

  ASSERT_TRUE(asks(s, kDeletedHeader, kWineStart));
  s.send("y");
  EXPECT_TRUE(s.waitForText("Undeleted  1  File(s)", kWineStep)) << s.screenText();
  EXPECT_EQ(s.waitExit(kWineStep), 0);
  EXPECT_EQ(inst.utilityLog(), "index\r\n" + windowsPath(inst.dir().path("work")) + "\r\n");
}

TEST_F(WindowsInstallation, HeaderFileHeldByAnotherProgramRefusesTheUndelete) {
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
