// The Windows build under wine as a hostile host or an unlucky sysop meets
// it: a command line that only the system's own line still holds, device
// names where folders are looked for, an environment without ComSpec and a
// program of the interpreter's name in the current folder, folders named
// with characters that code page 437 lacks, terminal sequences that wine's
// console does not know.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"
#include "tests/support/screens.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/wine.h"
#include "tool/message_header.h"

namespace talvik::test {
namespace {

const std::string kBinary = windowsBuildProgram("talvik.exe");
const char kPause[] = "Hit any key to return to system";



// The question stands within `timeout` and wine's console reads keys.
::testing::AssertionResult asks(PtySession& s, const demo::HeaderFields& header,
                                std::chrono::milliseconds timeout) {
  return asksUnderWine(s, screen(headerRows(header)), timeout);
}

// The tool of the Windows build on an installation whose drive C: is the
// folder c/ of a temporary tree, RA=C:\RA, and a ramsg.cmd on the Windows
// PATH that logs its arguments and the folder it ran in.
class WindowsAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVIK_NEEDS_WINDOWS_PROGRAMS({"talvik.exe", "error_numbers.exe"});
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

  /// `options` run in a session of their own with no terminal, so that
  /// wine gives the program no console: standard input from the file
  /// `folder`/in ("y"), output into `folder`/out, errors dropped.
  PtyOptions detachedWithStreamsIn(PtyOptions options, const std::string& folder) {
    inst.dir().write(folder + "/in", "y");
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "setsid -w \"$@\" <\"" + inst.dir().path(folder) +
                                         "/in\" >\"" + inst.dir().path(folder) +
                                         "/out\" 2>/dev/null",
                                     "sh"};
    argv.insert(argv.end(), options.argv.begin(), options.argv.end());
    options.argv = argv;
    return options;
  }

  /// The undelete of a deleted header, with drive C: mapped into
  /// `folder` (a link to c/) and with RA in it.
  void undeletesThroughFolder(const std::string& folder);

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

TEST_F(WindowsAttack, NameQuotedInPartLeavesNoText) {
  // The system takes the program's name up to the first blank or tab
  // outside quotes: quotes around a part of it end nothing, and a line
  // with only the name holds no text, so the run scans.
  std::filesystem::create_directory(inst.dir().path("My BBS"));
  std::filesystem::copy_file(kBinary, inst.dir().path("My BBS/talvik.exe"));
  const std::string above = windowsPath(inst.dir().path());
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"the folder quoted", "\"" + above + "\\My BBS\"\\talvik.exe"},
      {"the blank quoted", above + "\\My\" \"BBS\\talvik.exe"},
      {"quotes from the middle on", above + "\\\"My BBS\\talvik.exe\""},
      {"quotes in the program's name", "\"" + above + "\\My BBS\\tal\"vik.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inst.writeHeaders({kDeletedHeader});
    const std::string before = inst.headerBytes();
    PtySession s(throughBatch({c.line}, windowsEnvironment()));

    const ::testing::AssertionResult asked = asks(s, kDeletedHeader, kWineStart);
    EXPECT_TRUE(asked) << c.line;
    if (!asked) continue;
    s.send("n");
    EXPECT_TRUE(s.waitForText("No messages undeleted", kWineStep)) << s.screenText();
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    EXPECT_EQ(inst.headerBytes(), before);
  }
}

TEST_F(WindowsAttack, DeviceNamedFolderIsAPathNotFound) {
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
      PtyOptions options = wineOptions(kBinary, {}, env, inst.dir().path("work"));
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

TEST_F(WindowsAttack, WithoutComSpecTheSystemsInterpreterRuns) {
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

TEST_F(WindowsAttack, FoldersNamedOutsideCodePage437AreFound) {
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

void WindowsAttack::undeletesThroughFolder(const std::string& folder) {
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
    PtySession s(wineOptions(kBinary, {}, c.env, inst.dir().path("work")));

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

TEST_F(WindowsAttack, SequencesTheConsoleDoesNotKnowAnswerNothing) {
  // Wine's console hands each of these on as Alt+[ or Alt+O and the rest
  // of its bytes as keys: a y or an n among them must not answer.
  const struct {
    const char* name;
    const char* bytes;
  } cases[] = {
      {"mouse report, column byte y", "\x1b[M y!"},
      {"mouse report, column byte n", "\x1b[M n!"},
      {"mouse report, button byte y", "\x1b[My!!"},
      {"unknown control sequence ending in y", "\x1b[1;5y"},
      {"private control sequence ending in n", "\x1b[?1n"},
      {"unknown SS3 key y", "\x1bOy"},
  };
  // Sent whole, and split after its first three bytes with a pause well
  // within a terminal's escape timeout, as the console may read it in two
  // batches.
  for (const auto& c : cases) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? ", split" : ", whole"));
      std::filesystem::remove(inst.dir().path("ramsg.log"));
      // Two deleted headers: a sequence that answered the first one would
      // have the "n" below answer the second one instead.
      const demo::HeaderFields first = deletedHeader("First Caller", "one");
      const demo::HeaderFields second = deletedHeader("Second Caller", "two");
      inst.writeHeaders({first, second});
      const std::string before = inst.headerBytes();
      PtySession s(wineOptions(kBinary, {}, windowsEnvironment(), inst.dir().path("work")));
      ASSERT_TRUE(asks(s, first, kWineStart));

      const std::string bytes = c.bytes;
      if (split) {
        s.send(bytes.substr(0, 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.send(bytes.substr(3));
      } else {
        s.send(bytes);
      }
      EXPECT_FALSE(s.waitExit(std::chrono::milliseconds(1500)).has_value());
      EXPECT_TRUE(showsScreen(s, screen(headerRows(first))));
      EXPECT_EQ(inst.headerBytes(), before);
      s.send("n");
      EXPECT_TRUE(asks(s, second, kWineStep));
      s.send("n");
      EXPECT_TRUE(s.waitForText("No messages undeleted", kWineStep)) << s.screenText();
      EXPECT_EQ(s.waitExit(kWineStep), 0);
      EXPECT_EQ(inst.headerBytes(), before);
      EXPECT_EQ(inst.utilityLog(), "");
    }
  }
}

}  // namespace
}  // namespace talvik::test
