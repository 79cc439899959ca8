// The sample ramsg.cmd of the Windows release, run by cmd.exe under wine
// with its one marked line pointed at a stand-in DOSBox that records the
// command line it gets: the drives mounted, the folder entered and RAMSG's
// arguments.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine.h"

namespace talvik::test {
namespace {

constexpr const char* kMarker = "rem ==== Edit this line:";

// The sample with the line after the marker replaced by `line`, CR LF line
// ends as the release has it. Fails the test unless exactly one line follows
// the marker and sets DOSBOX.
std::string withEditedLine(const std::string& line) {
  const std::vector<std::string> lines =
      linesOf(demo::readFile(TALVIK_SOURCE_DIR "/doc/windows/ramsg.cmd"));
  std::string script;
  int marked = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && lines[i - 1].rfind(kMarker, 0) == 0) {
      EXPECT_EQ(lines[i].rfind("set \"DOSBOX=", 0), 0u) << lines[i];
      script += line + "\r\n";
      ++marked;
      continue;
    }
    script += lines[i] + "\r\n";
  }
  EXPECT_EQ(marked, 1);
  return script;
}

std::string withoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(RamsgSample, RunsRamsgInTheBoardsFolderWithItsDrivesMounted) {
  // Where the Windows build is tested, beside the program it comes with.
  TALVIK_NEEDS_WINDOWS_PROGRAMS({"talvik.exe"});
  struct Case {
    const char* name;
    std::vector<std::string> env;  // beside the stand-in's own place
    bool dosboxThere;
    int status;
    std::string dosboxCommand;  // empty: DOSBox must not run
    const char* message;        // in what the script wrote, when it refuses
  };
  const Case cases[] = {
      {"RA's drive as itself",
       {"RA=C:\\RA"},
       true,
       0,
       "-noconsole -c \"mount C C:\\.\" -c \"C:\" -c \"cd C:\\RA\" -c \"RAMSG index\" -c exit\n",
       ""},
      {"drives from their variables, RA on another one",
       {"RA=D:\\BBS\\RA", "TALVIK_DRIVE_C=Z:\\srv\\c", "TALVIK_DRIVE_D=Z:\\srv\\d"},
       true,
       0,
       "-noconsole -c \"mount C Z:\\srv\\c\" -c \"mount D Z:\\srv\\d\" -c \"D:\" "
       "-c \"cd D:\\BBS\\RA\" -c \"RAMSG index\" -c exit\n",
       ""},
      {"no RA", {}, true, 125, "", "RA is not set"},
      {"DOSBox not where the line says", {"RA=C:\\RA"}, false, 125, "", "edit the marked line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = windowsPath(dir.path("dosbox.log"));
    dir.write("dosbox.cmd", "@echo off\r\n>>\"" + log + "\" echo %*\r\n");
    const std::string dosbox = windowsPath(dir.path(c.dosboxThere ? "dosbox.cmd" : "none.cmd"));
    dir.write("ramsg.cmd", withEditedLine("set \"DOSBOX=" + dosbox + "\""));
    const PtyOptions options = wineOptions(
        "cmd.exe", {"/c", windowsPath(dir.path("ramsg.cmd")), "index"}, c.env, dir.path());
    const ProgramResult result = runProgram(options.argv, options.env, dir.path());
    EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
    if (c.dosboxCommand.empty()) {
      EXPECT_FALSE(dir.exists("dosbox.log"));
      EXPECT_NE((result.out + result.err).find(c.message), std::string::npos)
          << result.out << result.err;
    } else {
      ASSERT_TRUE(dir.exists("dosbox.log")) << result.out << result.err;
      EXPECT_EQ(withoutCr(dir.read("dosbox.log")), c.dosboxCommand);
    }
  }
}

// Asked with --talvik-probe, it says what it is and whether it would run
// RAMSG, and runs nothing: DOSBox never starts. A folder with parentheses
// in its name, as Windows' own "Program Files (x86)", is said whole.
TEST(RamsgSample, AnswersTheProbeWithoutRunningDosbox) {
  TALVIK_NEEDS_WINDOWS_PROGRAMS({"talvik.exe"});
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* folder;  // where the sample and the stand-in DOSBox lie
    bool dosboxThere;
    int status;
    std::string answer;  // its second line; "@" for the folder
  };
  const Case cases[] = {
      {"ready", {"RA=C:\\RA"}, "tools", true, 0, "ready"},
      {"DOSBox not where the line says", {"RA=C:\\RA"}, "Program Files (x86)", false, 125,
       "refused: there is no \"@\\dosbox.cmd\": edit the marked line of @\\ramsg.cmd"},
      {"no RA", {}, "tools", true, 125, "refused: RA is not set: set RA=C:\\RA, the board's folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = c.folder;
    const std::string log = windowsPath(dir.path("dosbox.log"));
    if (c.dosboxThere) dir.write(folder + "/dosbox.cmd", "@echo off\r\n>>\"" + log + "\" echo %*\r\n");
    dir.write(folder + "/ramsg.cmd",
              withEditedLine("set \"DOSBOX=" + windowsPath(dir.path(folder + "/dosbox.cmd")) + "\""));
    // Reached from a batch file, which hands over to it: a name with blanks
    // and parentheses given to cmd /c as an argument loses its quotes.
    dir.write("probe.cmd", "@\"" + windowsPath(dir.path(folder + "/ramsg.cmd")) +
                               "\" --talvik-probe\r\n");
    const PtyOptions options =
        wineOptions("cmd.exe", {"/c", windowsPath(dir.path("probe.cmd"))}, c.env, dir.path());
    const ProgramResult result = runProgram(options.argv, options.env, dir.path());
    std::string answer = c.answer;
    for (std::size_t at = answer.find('@'); at != std::string::npos; at = answer.find('@', at)) {
      answer.replace(at, 1, windowsPath(dir.path(folder)));
    }
    EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
    EXPECT_EQ(result.out, "talvik-ramsg cmd\r\n" + answer + "\r\n");
    EXPECT_FALSE(dir.exists("dosbox.log"));
  }
}

}  // namespace
}  // namespace talvik::test
