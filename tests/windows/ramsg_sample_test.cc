// The sample ramsg.cmd of the Windows release, run by cmd.exe under wine
// with its one marked line pointed at a stand-in DOSBox that records the
// command line it gets: the drives mounted, the folder entered and RAMSG's
// arguments.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/installation.h"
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

}  // namespace
}  // namespace talvik::test
