// Windows programs under wine in the libvterm pseudo-terminal: finding
// wine, the one wine prefix of a test run, and the Z: names that Windows
// programs there give the Unix files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

namespace talvik::test {

/// A wine start can take seconds on a loaded machine (the first one in a
/// prefix more): what a test waits for at most for a Windows program's
/// first screen, and for each later step.
inline constexpr std::chrono::seconds kWineStart{90};
inline constexpr std::chrono::seconds kWineStep{30};

/// The wine launcher on PATH; empty when wine is not installed.
std::string wineProgram();

/// The program `name` (e.g. "talvik.exe") of the Windows build the tests
/// were configured with (TALVIK_WINDOWS_BUILD_DIR); empty without one.
std::string windowsBuildProgram(const std::string& name);

/// Why the Windows programs `names` cannot be run under wine here (no
/// Windows build given, a program missing, no wine); empty when they can.
std::string whyWindowsProgramsCannotRun(const std::vector<std::string>& names);

/// TALVIK_REQUIRE_WINE=1: the Windows tests must run, not skip.
bool wineRequired();

/// Whether a test of the Windows programs `names` can run here, with the
/// run's wine prefix up: no problem, or one that skips the test, or one
/// that fails it (wine required, or a prefix that cannot be made).
struct WineReadiness {
  std::string problem;
  bool fails = false;
};
WineReadiness wineReadiness(const std::vector<std::string>& names);

/// Ends the test now when the Windows programs named (a braced list) cannot
/// run here: a skip that gives the one-line reason, or a failure where they
/// must run.
#define TALVIK_NEEDS_WINDOWS_PROGRAMS(...)                                           \
  do {                                                                           \
    const ::talvik::test::WineReadiness wine_ready_ =                            \
        ::talvik::test::wineReadiness(__VA_ARGS__);                              \
    if (wine_ready_.fails) FAIL() << wine_ready_.problem;                        \
    if (!wine_ready_.problem.empty()) GTEST_SKIP() << wine_ready_.problem;       \
  } while (false)

/// The wine prefix of this test run, made and with its server up:
/// TALVIK_WINEPREFIX when set, else one made on first use in a temporary
/// folder for this process, removed with its server when the process ends.
/// Throws std::runtime_error when wine cannot bring it up.
const std::string& winePrefix();

/// `unixPath` as a Windows program under wine names it: Z: stands for the
/// Unix root, so /a/b is Z:\a\b. A relative path is taken from the current
/// directory.
std::string windowsPath(const std::string& unixPath);

/// Options that run the Windows program `exe` (its Unix path) with `args`
/// under wine in the pseudo-terminal, in `cwd`. `windowsEnv` ("K=V" each) is
/// what the program finds in its environment beside wine's own entries
/// (COMSPEC, the Windows PATH, TEMP, ...); WINEPATH=folders puts folders in
/// front of that PATH. Makes the prefix when it is not there yet.
PtyOptions wineOptions(const std::string& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& windowsEnv, const std::string& cwd);

/// Whether wine's console reads keys from the terminal: it takes echo and
/// line editing away only when the program first waits for a key, so a key
/// typed before that, even with the program's screen standing, is echoed by
/// the terminal itself.
bool wineReadsKeys(const PtySession& s);

/// The whole screen reads `expected` within `timeout` and wine's console
/// reads keys, so that a key sent now reaches the program and is not
/// echoed by the terminal; on failure both screens show.
::testing::AssertionResult asksUnderWine(PtySession& s, const std::string& expected,
                                         std::chrono::milliseconds timeout);

/// Presses a key until the program ends (the pause drops keys typed before
/// it waits): its exit status, nothing when it still runs after kWineStep.
std::optional<int> pressUntilEnded(PtySession& s);

}  // namespace talvik::test
