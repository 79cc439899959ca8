/*
 * Prepares a temporary installation and builds the commands that run talvik.exe on it under wine,
 * then checks the screens that result. SetUp writes the ramsg.cmd that windowsEnvironment later
 * puts on the Windows PATH. tool and throughBatch both end in wineOptions, and
 * detachedWithStreamsIn wraps options already built. The free functions work on the session
 * started from them.
 */
#include "tests/support/wine_installation.h"

#include "tests/support/screens.h"
#include "tests/support/wine.h"

namespace talvik::test {

using namespace std::chrono_literals;

const std::string& windowsTool() {
  static const std::string path = windowsBuildProgram("talvik.exe");
  return path;
}

void WineInstallation::SetUp() {
  const WineReadiness ready = wineReadiness({"talvik.exe", "hold_share.exe", "error_numbers.exe"});
  // Tested before the skip, because a failing result carries a problem text too and would
  // otherwise only skip. Both macros return, so winbin/ is made only when the programs can run.
  if (ready.fails) FAIL() << ready.problem;
  if (!ready.problem.empty()) GTEST_SKIP() << ready.problem;
  inst.dir().makeDirectory("winbin");
  writeRamsg("winbin");
}

void WineInstallation::writeRamsg(const std::string& relative) {
  // In the batch lines the redirection precedes echo, so no blank is logged after the arguments
  // and a final digit is not taken for a handle number.
  const std::string log = windowsPath(inst.dir().path("ramsg.log"));
  // It knows no --talvik-probe, as a ramsg of someone else's would not,
  // and refuses it untouched.
  inst.dir().write(relative + "/ramsg.cmd",
                   "@echo off\r\n"
                   "if \"%~1\"==\"--talvik-probe\" exit /b 2\r\n"
                   ">>\"" + log + "\" echo %*\r\n"
                   ">>\"" + log + "\" cd\r\n"
                   "copy /b \"" + windowsPath(inst.headerPath()) + "\" \"" +
                       windowsPath(inst.dir().path("seen.bbs")) + "\" >nul\r\n");
}

std::vector<std::string> WineInstallation::windowsEnvironment() {
  return {"TALVIK_DRIVE_C=" + windowsPath(inst.dir().path("c")), "RA=C:\\RA",
          "WINEPATH=" + windowsPath(inst.dir().path("winbin"))};
}

PtyOptions WineInstallation::tool(const std::vector<std::string>& args,
                                     const std::vector<std::string>& env) {
  return wineOptions(windowsTool(), args, env, inst.dir().path("work"));
}

PtyOptions WineInstallation::tool(const std::vector<std::string>& args) {
  return tool(args, windowsEnvironment());
}

PtyOptions WineInstallation::throughBatch(const std::vector<std::string>& lines,
                                             const std::vector<std::string>& env) {
  std::string batch = "@echo off\r\n";
  for (const std::string& line : lines) batch += line + "\r\n";
  // Every call writes this same file, so start one batch's session before building the next.
  inst.dir().write("work/launch.cmd", batch);
  return wineOptions("C:\\windows\\system32\\cmd.exe", {"/c", "launch.cmd"}, env,
                     inst.dir().path("work"));
}

PtyOptions WineInstallation::detachedWithStreamsIn(PtyOptions options,
                                                   const std::string& folder) {
  inst.dir().write(folder + "/in", "y");
  // The last "sh" becomes $0, so "$@" starts at the program itself: {wine, x.exe} arrives as $1
  // and $2. With -w, setsid waits and passes on the program's exit status.
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "setsid -w \"$@\" <\"" + inst.dir().path(folder) +
                                       "/in\" >\"" + inst.dir().path(folder) +
                                       "/out\" 2>/dev/null",
                                   "sh"};
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  return options;
}

std::string WineInstallation::quotedTool() { return "\"" + windowsPath(windowsTool()) + "\""; }

// Must match the two lines of ramsg.cmd: its arguments, then what cd prints.
std::string WineInstallation::indexRunLog() {
  return "index\r\n" + windowsPath(inst.dir().path("work")) + "\r\n";
}

::testing::AssertionResult asks(PtySession& s, const demo::HeaderFields& header,
                                std::chrono::milliseconds timeout) {
  return asksUnderWine(s, screen(headerRows(header)), timeout);
}

::testing::AssertionResult showsWithin(PtySession& s, const std::string& expected,
                                       std::chrono::milliseconds timeout) {
  // The wait's result is dropped because showsScreen compares again and reports both screens.
  s.waitFor([&](PtySession& p) { return p.screenText() == expected; }, timeout);
  return showsScreen(s, expected);
}

bool stillRunning(PtySession& s) { return !s.waitExit(1500ms).has_value(); }

void expectGreyOnBlack(const PtySession& s) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const auto fg = s.cellFg(row, col);
      const auto bg = s.cellBg(row, col);
      // A blank shows no foreground, so only its background is checked.
      if (s.cellChar(row, col) != U' ') {
        ASSERT_TRUE(fg.isDefault || (fg.indexed && fg.index == 7)) << row << "," << col;
      }
      ASSERT_TRUE(bg.isDefault || (bg.indexed && bg.index == 0)) << row << "," << col;
    }
  }
}

}  // namespace talvik::test
