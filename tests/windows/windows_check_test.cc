// talvik-check.exe under wine: its report on the board's installation, in
// a file and on the console, and the same verdict as talvik.exe on the same
// tree (drive letters mapped or native, CONFIG.RA missing, a drive that is
// not there).
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/lines.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"
#include "tests/support/screens.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/wine.h"
#include "tests/support/wine_installation.h"

namespace talvik::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Error reports put this line on the screen and then wait for a key, so expectTalvik waits for it
// before it reads the report's row.
const char kPause[] = "Hit any key to return to system";
// The installation's stand-in ramsg.cmd answers no probe, as a ramsg of
// someone else's would not.
const std::string kReadyOther =
    "ready: talvik would find the base and could write it, and would then run ramsg index; that "
    "ramsg is not one of talvik's, so the check cannot tell whether it rebuilds the index";
// The start of the verdicts that go with exit status 2: the base could be written, and the text
// after the colon says what keeps the index from being rebuilt.
const std::string kNotRebuilt = "ready to undelete, but the index would not be rebuilt: ";

// What talvik.exe does on a tree, as its console shows it.
enum class TalvikDoes {
  // The deleted header's question is on the screen; expectTalvik answers it with "n".
  AsksAboutTheHeader,
  SaysEnvironmentNotSetUp,
  SaysConfigMissing,
  // This one and ReportsPermissionDenied are the outcomes that hold the screen until a key is
  // pressed; the two Says outcomes end by themselves.
  ReportsPathNotFound,
  ReportsPermissionDenied
};

// Runs talvik-check.exe and then talvik.exe on the same tree with the same environment. A test
// prepares the tree, checkIntoFile brings back the report and status, reportLines cuts the report
// into lines, and expectTalvik confirms that the tool does what the verdict foretold. The check
// has to run first, because the tool's probe can change the tree.
class WindowsCheck : public WineInstallation {
 protected:
  void SetUp() override {
    WineInstallation::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be looked for here before more is set up.
    if (IsSkipped() || HasFatalFailure()) return;
    TALVIK_NEEDS_WINDOWS_PROGRAMS({"talvik-check.exe"});
    checkProgram = windowsBuildProgram("talvik-check.exe");
  }

  PtyOptions check(const std::vector<std::string>& env) {
    return wineOptions(checkProgram, {}, env, inst.dir().path("work"));
  }

  // The check with no console, its output in a file: the bytes it wrote,
  // and its exit status.
  std::string checkIntoFile(const std::vector<std::string>& env, int& status) {
    // A report left by an earlier run must not be read as this run's. Where no such file exists,
    // remove just returns false.
    std::filesystem::remove(inst.dir().path("streams/out"));
    PtySession s(detachedWithStreamsIn(check(env), "streams"));
    // The time allowed is the one for a start of wine, as the whole run, start included, falls
    // within it.
    const std::optional<int> ended = s.waitExit(kWineStart);
    EXPECT_TRUE(ended.has_value()) << "still running";
    // A run that has not ended gives -1, which equals none of the statuses 0, 1 and 2 that the
    // tests expect.
    status = ended.value_or(-1);
    return inst.dir().read("streams/out");
  }

  // The lines of a report written to a file: each must end in CR LF.
  static std::vector<std::string> reportLines(const std::string& bytes) {
    std::vector<std::string> lines = linesOf(bytes);
    for (std::string& line : lines) {
      // linesOf leaves the CR at a line's end, so its absence means a bare LF. That fails the test
      // without stopping it, and the line is kept, so that comparisons of the text still say
      // something.
      EXPECT_TRUE(line.ends_with('\r')) << "no CR LF after: " << line;
      if (line.ends_with('\r')) line.pop_back();
    }
    return lines;
  }

  // An ASSERT in here leaves this function alone: the caller's loop goes on to its next case with
  // the failure recorded.
  void expectTalvik(TalvikDoes expected, const std::vector<std::string>& env) {
    PtySession s(tool({}, env));
    switch (expected) {
      case TalvikDoes::AsksAboutTheHeader:
        ASSERT_TRUE(asksUnderWine(s, screen(headerRows(kDeletedHeader)), kWineStart));
        // With "n" the header stays deleted and the run comes to its end, which the wait below the
        // switch checks.
        s.send("n");
        break;
      case TalvikDoes::SaysEnvironmentNotSetUp:
        EXPECT_TRUE(showsWithin(
            s, screen({"", " REMOTEACCESS enviroment not set up in Autoexec.BAT file"}),
            kWineStart));
        break;
      case TalvikDoes::SaysConfigMissing:
        EXPECT_TRUE(showsWithin(s, screen({"", " CONFIG.RA file missing."}), kWineStart));
        break;
      case TalvikDoes::ReportsPathNotFound:
      // Both errors have the same form on the screen and differ in the message alone.
      case TalvikDoes::ReportsPermissionDenied: {
        const char* message =
            expected == TalvikDoes::ReportsPathNotFound ? "Path not found" : "Permission denied";
        ASSERT_TRUE(s.waitForText(kPause, kWineStart)) << s.screenText();
        // The whole row must match: the message, then two groups of four upper-case hex digits
        // with a colon between them, such as 0A1F:03C2. The digits themselves are left open.
        EXPECT_TRUE(std::regex_match(
            s.rowText(2), std::regex(reportText(message) + "[0-9A-F]{4}:[0-9A-F]{4}")))
            << s.screenText();
        EXPECT_EQ(pressUntilEnded(s), 0);
        // pressUntilEnded has already seen the program end and given its status, so the wait after
        // the switch is not for these two cases.
        return;
      }
    }
    // Reached by the three outcomes that break out of the switch: each must end with status 0,
    // even where the tool could do no work.
    EXPECT_EQ(s.waitExit(kWineStep), 0);
  }

  std::string checkProgram;
};

TEST_F(WindowsCheck, ReportsTheBaseItsDeletedHeaderAndTheIndexCommand) {
  // Two headers make the 374 bytes expected below, 187 each. The live one comes first, so the
  // deleted one is record 2, counted from 1.
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  const auto before = treeOf(inst.dir().path());
  int status = -1;
  const std::vector<std::string> lines =
      reportLines(checkIntoFile(windowsEnvironment(), status));

  const std::string c = windowsPath(inst.dir().path("c"));
  EXPECT_THAT(lines, Contains("drive C: TALVIK_DRIVE_C=" + c + ", a folder"));
  // The host spells the mapped folders as the name does: it finds any case.
  EXPECT_THAT(lines, Contains("MSGHDR.BBS: C:\\RA\\MSGBASE\\MSGHDR.BBS -> " + c +
                              "\\RA\\MSGBASE\\MSGHDR.BBS, a file of 374 bytes, readable, "
                              "writable"));
  EXPECT_THAT(lines, Contains("deleted: record 2, area 1, date \"12-22-26\", time \"16:05\", "
                              "from \"Sysop\", to \"Bert\", subject \"Gone\""));
  EXPECT_THAT(lines, Contains("totals: 2 headers, 1 deleted"));
  // The folder of cmd.exe is whatever COMSPEC holds under wine, so the pattern pins just the
  // program's name, its arguments and where the name came from.
  EXPECT_THAT(lines, Contains(::testing::MatchesRegex(
                         R"(index command: .*\\cmd\.exe /c ramsg index \(from COMSPEC\))")));
  // cmd.exe finds the stand-in along the Windows PATH.
  EXPECT_THAT(lines, Contains(::testing::StartsWith(
                         "ramsg: " + windowsPath(inst.dir().path("winbin")) + "\\ramsg.")));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("bridge"))));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kReadyOther);
  EXPECT_EQ(status, 0);
  // The streams folder belongs to the test's own redirection and was made after the snapshot; it
  // has to go before the trees are compared.
  std::filesystem::remove_all(inst.dir().path("streams"));
  EXPECT_EQ(treeOf(inst.dir().path()), before) << "the check changed the tree";
}

// Standard output on a full device and on a pipe whose reader has closed
// it: standard error says the report was lost, with the host's reason and
// the verdict's line, and the exit status is the verdict's.
TEST_F(WindowsCheck, SaysOnStandardErrorWhyItsReportWasLost) {
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  int shownStatus = -1;
  // A run whose report does arrive supplies the expected values: its last line and its status are
  // what the runs with a lost report must still give.
  const std::vector<std::string> shown = reportLines(checkIntoFile(windowsEnvironment(), shownStatus));
  // shown.back() below needs at least one line.
  ASSERT_FALSE(shown.empty());
  const std::string err = inst.dir().path("err");
  struct Lost {
    const char* label;
    // In both wrappers setsid takes the program away from the terminal, so it has no console to
    // write to, and -w waits for it and hands on its exit status.
    std::string wrapper;  // runs "$@" with standard output lost
    const char* reason;
  };
  // Writes to /dev/full fail for want of space. For the pipe, perl closes the reading end before
  // it puts the writing end on standard output, so the program starts with no reader there.
  const Lost cases[] = {
      {"a full device", "exec setsid -w \"$@\" </dev/null >/dev/full 2>\"" + err + "\"",
       "No space left on device"},
      {"a closed pipe",
       "exec perl -e 'pipe(R, W) or die; close R; open(STDOUT, \">&\", W) or die; close W; "
       "exec @ARGV' setsid -w \"$@\" </dev/null 2>\"" + err + "\"",
       "Broken pipe"},
  };
  for (const Lost& lost : cases) {
    SCOPED_TRACE(lost.label);
    PtyOptions options = check(windowsEnvironment());
    // The last "sh" becomes $0 of the shell, so that "$@" begins with the first word of the wine
    // command.
    std::vector<std::string> argv = {"/bin/sh", "-c", lost.wrapper, "sh"};
    argv.insert(argv.end(), options.argv.begin(), options.argv.end());
    options.argv = argv;
    PtySession s(options);
    // A run that is still going gives an empty optional, which equals no status, so a timeout
    // fails here too.
    EXPECT_EQ(s.waitExit(kWineStart), shownStatus);
    // The file is compared whole: one more line on standard error would fail the test. Each
    // wrapper empties the file as it opens it, so the second case does not see the first one's
    // text.
    EXPECT_EQ(inst.dir().read("err"),
              std::string("talvik-check: its report cannot be written to standard output (") +
                  lost.reason + "); its last line: " + shown.back() + "\r\n");
  }
}

TEST_F(WindowsCheck, GivesTalviksVerdictOnTheSameTree) {
  struct Case {
    const char* name;
    // A function, not a ready environment: it may change the tree, and that has to happen after
    // the loop has reset it, not while the table is built.
    std::function<std::vector<std::string>()> prepare;  // the environment
    const char* problem;  // a line the report must hold; empty for none
    std::string verdict;  // the last line, "@" for the tree's Windows name
    int status;
    TalvikDoes talvik;
  };
  const Case cases[] = {
      {"drive C: mapped", [this] { return windowsEnvironment(); }, "",
       kReadyOther, 0,
       TalvikDoes::AsksAboutTheHeader},
      {"a drive letter of the host's own, with no variable for it",
       [this] {
         // CONFIG.RA and RA both name folders by the host's own drive letter here, so nothing
         // needs TALVIK_DRIVE_C, which the empty entry takes out.
         inst.writeConfig(windowsPath(inst.dir().path("c/ra/msgbase")));
         return withEntry(withEntry(windowsEnvironment(), "TALVIK_DRIVE_C", ""), "RA",
                          "RA=" + windowsPath(inst.dir().path("c/ra")));
       },
       "", kReadyOther, 0,
       TalvikDoes::AsksAboutTheHeader},
      {"CONFIG.RA missing",
       [this] {
         // The check must report the missing file without making one, which the comparison of the
         // trees shows. The next round writes the file again.
         std::filesystem::remove(inst.dir().path("c/ra/CONFIG.RA"));
         return windowsEnvironment();
       },
       "problem: there is no CONFIG.RA; talvik's probe would create an empty one at @\\RA\\"
       "CONFIG.RA and then show \" CONFIG.RA file missing.\"",
       "not ready: C:\\RA holds no CONFIG.RA: set RA to the folder that holds the board's "
       "CONFIG.RA",
       1, TalvikDoes::SaysConfigMissing},
      // The fix says what to type at cmd.exe's prompt, no quotes.
      {"RA unset", [this] { return withEntry(windowsEnvironment(), "RA", ""); }, "",
       "not ready: RA is not set: set it to the DOS name of the RemoteAccess folder, for "
       "example set RA=C:\\RA",
       1, TalvikDoes::SaysEnvironmentNotSetUp},
      {"RA names CONFIG.RA itself",
       [this] { return withEntry(windowsEnvironment(), "RA", "RA=C:\\RA\\CONFIG.RA"); }, "",
       "not ready: RA names the file C:\\RA\\CONFIG.RA, not a folder: set it to the folder "
       "that holds CONFIG.RA (set RA=C:\\RA)",
       1, TalvikDoes::ReportsPathNotFound},
      {"RA on a drive that is not there",
       [this] { return withEntry(windowsEnvironment(), "RA", "RA=Q:\\RA"); },
       "drive Q: TALVIK_DRIVE_Q is not set, and this computer has no drive Q:",
       "not ready: this computer has no drive Q: and TALVIK_DRIVE_Q does not map it: set "
       "TALVIK_DRIVE_Q to the folder that stands for drive Q:",
       1, TalvikDoes::ReportsPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from the same installation: the one before may have moved the base,
    // removed CONFIG.RA or left an empty one behind.
    inst.writeConfig("C:\\RA\\MSGBASE");
    inst.writeHeaders({kDeletedHeader});
    const std::vector<std::string> env = c.prepare();
    const std::string root = windowsPath(inst.dir().path("c"));
    // Puts the tree's Windows name, known only at run time, in place of the first "@". With the
    // root Z:\t\c, "@\RA\CONFIG.RA" becomes "Z:\t\c\RA\CONFIG.RA"; a text without "@" comes back
    // as it was.
    const auto rooted = [&](std::string text) {
      if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, root);
      return text;
    };
    // Taken after prepare, so that the case's own changes do not count as the check's.
    const auto before = treeOf(inst.dir().path());
    int status = -1;
    const std::vector<std::string> lines = reportLines(checkIntoFile(env, status));
    std::filesystem::remove_all(inst.dir().path("streams"));
    EXPECT_EQ(treeOf(inst.dir().path()), before) << "the check changed the tree";

    if (*c.problem != '\0') {
      EXPECT_THAT(lines, Contains(rooted(c.problem)));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), rooted(c.verdict));
    EXPECT_EQ(status, c.status);
    // Then talvik.exe itself, after the check: its probe makes an empty
    // CONFIG.RA where none was.
    expectTalvik(c.talvik, env);
  }
}

TEST_F(WindowsCheck, NamesAProgramThatLetsNoOneOpenTheFile) {
  const std::string holdShare = windowsBuildProgram("hold_share.exe");
  const struct {
    const char* file;
    std::string path;
  } cases[] = {
      {"MSGHDR.BBS", inst.headerPath()},
      {"CONFIG.RA", inst.dir().path("c/ra/CONFIG.RA")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    inst.writeHeaders({kDeletedHeader});
    // Declared inside the loop, the holder lives through both the check and talvik.exe, and is
    // gone before the next round writes the headers again.
    PtySession holder(
        wineOptions(holdShare, {windowsPath(c.path), "--share-nothing"}, {}, inst.dir().path()));
    // Without this wait the check could reach the file before it is held and find nothing wrong.
    ASSERT_TRUE(holder.waitForText("held", kWineStart)) << holder.screenText();
    int status = -1;
    const std::vector<std::string> lines =
        reportLines(checkIntoFile(windowsEnvironment(), status));

    const std::string file = c.file;
    // The verb follows the file: talvik "probes" CONFIG.RA but "opens" MSGHDR.BBS.
    EXPECT_THAT(lines, Contains("problem: another program holds " + file +
                                " and lets no one open it; talvik would stop with \"Permission "
                                "denied\" as it " +
                                (file == "CONFIG.RA" ? "probes" : "opens") + " " + file));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "not ready: another program holds a lock on " + file +
                                ": stop the board's nodes and the programs that use the base, "
                                "then run talvik");
    EXPECT_EQ(status, 1);
    // The tool must meet the same held file, so the holder has to be alive still.
    expectTalvik(TalvikDoes::ReportsPermissionDenied, windowsEnvironment());
  }
}

TEST_F(WindowsCheck, ShowsGlyphsOnTheConsoleAndUtf8InAFile) {
  // Header bytes in code page 437 (a smiley, a box line, an e acute), and
  // a folder whose name holds a character that code page lacks.
  const demo::HeaderFields header{
      .from = "\x01\xB3\x82", .to = "All", .subject = "x", .attribute = 1};
  inst.writeHeaders({header});
  // The bytes C5 82 are UTF-8 for U+0142. RA can stay C:\RA, since just the mapping of drive C:
  // has to follow the new name.
  std::filesystem::rename(inst.dir().path("c"), inst.dir().path("c\xC5\x82"));
  std::vector<std::string> env = withEntry(
      windowsEnvironment(), "TALVIK_DRIVE_C",
      "TALVIK_DRIVE_C=" + windowsPath(inst.dir().path("c\xC5\x82")));
  // The three header bytes as Unicode: 01 becomes U+263A, B3 becomes U+2502 and 82 becomes U+00E9.
  const std::string fromLine = "from \"\u263A\u2502\u00E9\"";
  const std::string driveLine = "=" + windowsPath(inst.dir().path("c\xC5\x82")) + ", a folder";

  int status = -1;
  // The bytes are searched as written, with no conversion, so a report in code page 437 would not
  // hold these UTF-8 strings.
  const std::string bytes = checkIntoFile(env, status);
  EXPECT_THAT(bytes, HasSubstr(fromLine));
  EXPECT_THAT(bytes, HasSubstr(driveLine));
  EXPECT_EQ(status, 0) << bytes;

  // A console wide enough for every line to stand on a row of its own.
  PtyOptions options = check(env);
  options.rows = 60;
  options.cols = 300;
  PtySession s(options);
  EXPECT_EQ(s.waitExit(kWineStart), 0);
  EXPECT_TRUE(s.waitForText(fromLine, kWineStep)) << s.screenText();
  EXPECT_TRUE(s.waitForText(driveLine, kWineStep)) << s.screenText();
  EXPECT_TRUE(s.waitForText("ready: talvik would find the base", kWineStep)) << s.screenText();
}

// The sample ramsg.cmd answers the probe: as it comes, its DOSBox line not
// edited, it refuses, and the index would not be rebuilt, as talvik.exe
// then meets it; edited, it is ready. Without a ramsg at all, the fix puts
// talvik's own first on PATH.
TEST_F(WindowsCheck, TheSampleRamsgCmdDecidesWhetherTheIndexWouldBeRebuilt) {
  const std::string sample = demo::readFile(TALVIK_SOURCE_DIR "/doc/windows/ramsg.cmd");
  const std::string winbin = windowsPath(inst.dir().path("winbin"));
  const std::string tools = windowsPath(windowsBuildProgram("talvik.exe"));
  // Cuts the program's name off at the last backslash: Z:\b\talvik.exe gives Z:\b, the folder
  // whose native and dosbox subfolders the verdicts put on PATH.
  const std::string beside = tools.substr(0, tools.rfind('\\'));
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> lines;
    std::string verdict;
    int status;
    const char* talvikSays;  // on standard error, after a Y; empty: not run
  };
  // The refusal's reason stands in the report twice, in the probe's line and in the verdict, so
  // both are built from this one text.
  const std::string unedited = "there is no \"C:\\Program Files (x86)\\DOSBox-0.74-3\\DOSBox.exe\": "
                               "edit the marked line of " + winbin + "\\ramsg.cmd";
  const Case cases[] = {
      {"as it comes",
       [&] { inst.dir().write("winbin/ramsg.cmd", sample); },
       {"ramsg: " + winbin + "\\ramsg.cmd",
        "probe: talvik's ramsg.cmd, which runs the board's RAMSG in DOSBox: refused: " + unedited},
       kNotRebuilt + "ramsg.cmd refuses: " + unedited + ": mend that, or put talvik's native "
                     "ramsg, which rebuilds the index itself, first on PATH: set \"PATH=" +
           beside + "\\native;%PATH%\"",
       2, "talvik: \"ramsg index\" ended with exit status 125"},
      {"its DOSBox line edited",
       [&] {
         // A batch file that does nothing takes DOSBox's place: the edited line then names a
         // program that is there.
         inst.dir().write("winbin/dosbox.cmd", "@exit /b 0\r\n");
         std::string edited = sample;
         const std::string line = "set \"DOSBOX=C:\\Program Files (x86)\\DOSBox-0.74-3\\DOSBox.exe\"";
         // Should the sample no longer hold this line, find returns npos and replace throws, so
         // the test fails instead of checking an unedited copy.
         edited.replace(edited.find(line), line.size(),
                        "set \"DOSBOX=" + winbin + "\\dosbox.cmd\"");
         inst.dir().write("winbin/ramsg.cmd", edited);
       },
       {"probe: talvik's ramsg.cmd, which runs the board's RAMSG in DOSBox: ready",
        "by hand: set \"RA=C:\\RA\" && set \"TALVIK_DRIVE_C=" + windowsPath(inst.dir().path("c")) +
            "\" && \"" + winbin + "\\ramsg.cmd\" index"},
       "ready: talvik would find the base and could write it, and ramsg.cmd would rebuild the "
       "index",
       0, ""},
      {"no ramsg",
       [&] { std::filesystem::remove(inst.dir().path("winbin/ramsg.cmd")); },
       {"warning: no ramsg on PATH; talvik would still say \" Finished\", but the index would not "
        "be rebuilt"},
       kNotRebuilt + "there is no ramsg on PATH: put talvik's ramsg.cmd, which runs the board's "
                     "RAMSG in DOSBox, or talvik's native ramsg, which rebuilds the index itself, "
                     "first on PATH: set \"PATH=" + beside + "\\dosbox;%PATH%\", or set \"PATH=" +
           beside + "\\native;%PATH%\"",
       2, "talvik: \"ramsg index\" could not be started (exit status 9009)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A "y" in the round before undeleted the header, so a deleted one has to be written again for
    // the tool to ask about.
    inst.writeHeaders({kDeletedHeader});
    c.prepare();
    int status = -1;
    const std::vector<std::string> lines =
        reportLines(checkIntoFile(windowsEnvironment(), status));
    ASSERT_FALSE(lines.empty()) << "nothing written; exit status " << status;
    for (const std::string& line : c.lines) EXPECT_THAT(lines, Contains(line));
    EXPECT_EQ(lines.back(), c.verdict);
    EXPECT_EQ(status, c.status);
    // The edited sample's case ends here, with the check's word alone.
    if (*c.talvikSays == '\0') continue;
    PtyOptions options = tool();
    const std::string errPath = inst.dir().path("err.txt");
    // The shell takes the path as $1, shifts it away and runs the rest with standard error in that
    // file. Input and output stay on the terminal, so the question can be shown and answered.
    // Passed as an argument, the path needs no quoting of its own.
    std::vector<std::string> argv = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh",
                                     errPath};
    argv.insert(argv.end(), options.argv.begin(), options.argv.end());
    options.argv = argv;
    PtySession s(options);
    ASSERT_TRUE(asks(s, kDeletedHeader, kWineStart));
    s.send("y");
    // The tool ends with 0 although the index was not rebuilt; the failure shows on standard error
    // alone.
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    // Just the start of the message is compared, as advice on rebuilding the index can follow it.
    EXPECT_THAT(inst.dir().read("err.txt"), HasSubstr(c.talvikSays));
  }
}

}  // namespace
}  // namespace talvik::test
