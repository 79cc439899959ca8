// What each script asks apt to install, on a machine where nothing is
// installed yet: dpkg-query knows no package and apt-get only records its
// arguments. An install that apt refuses ends every script right there, and
// the build tools it would go on to are stand-ins that fail, so nothing is
// built.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace talvik::test {
namespace {

constexpr const char* kLockWait = "-o DPkg::Lock::Timeout=300";

// A machine without a single one of the packages, and an apt that logs.
class BareMachine {
 public:
  BareMachine() {
    stub("dpkg-query", "exit 1\n");
    stub("apt-get",
         "echo \"$*\" >>\"" + dir_.path("apt.log") + "\"\n"
         "case \" $* \" in *\" install \"*) exit 100 ;; esac\n");
    stub("sudo", "exec \"$@\"\n");
    for (const char* tool : {"cmake", "dpkg-buildpackage", "dpkg-parsechangelog", "localedef",
                             "wineboot", "lintian"}) {
      stub(tool, "echo \"$0 must not run\" >&2\nexit 97\n");
    }
  }

  /// The script `relative` of the source tree with `args`, `env` added.
  ProgramResult run(const std::string& relative, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) const {
    std::vector<std::string> argv{std::string(TALVIK_SOURCE_DIR) + "/" + relative};
    argv.insert(argv.end(), args.begin(), args.end());
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment{
        "PATH=" + dir_.path("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
        "HOME=" + dir_.path(), "TMPDIR=" + dir_.path()};
    environment.insert(environment.end(), env.begin(), env.end());
    return runProgram(argv, environment, dir_.path());
  }

  /// Each apt-get call's arguments, a line each.
  std::vector<std::string> aptCalls() const {
    return dir_.exists("apt.log") ? linesOf(dir_.read("apt.log")) : std::vector<std::string>{};
  }

 private:
  void stub(const std::string& name, const std::string& body) const {
    const std::string relative = "bin/" + name;
    dir_.write(relative, "#!/bin/sh\n" + body);
    ::chmod(dir_.path(relative).c_str(), 0755);
  }

  TempDir dir_;
};

// The packages named after "install" in one apt-get call.
std::vector<std::string> installed(const std::string& call) {
  std::istringstream words(call);
  std::vector<std::string> names;
  bool after = false;
  for (std::string word; words >> word;) {
    if (after && word[0] != '-') names.push_back(word);
    if (word == "install") after = true;
  }
  return names;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(InstallDeps, EachScriptAsksForItsOwnPackagesOnlyAndWaitsForTheLock) {
  const std::vector<std::string> windowsTools{"wine", "wine64", "g++-mingw-w64-x86-64-posix"};
  struct Case {
    const char* script;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> wanted;
    std::vector<std::string> unwanted;
  };
  const Case cases[] = {
      // The .deb builds and runs its tests (dosbox for the bridge's), and
      // needs nothing of the Windows build.
      {"scripts/package",
       {},
       {},
       {"cmake", "g++", "dpkg-dev", "debhelper", "lintian", "libgtest-dev", "libvterm-dev",
        "dosbox"},
       windowsTools},
      {"scripts/package",
       {},
       {"DEB_BUILD_OPTIONS=parallel=4,nocheck"},
       {"cmake", "g++", "dpkg-dev", "debhelper", "lintian"},
       {"wine", "wine64", "g++-mingw-w64-x86-64-posix", "dosbox", "libgtest-dev", "tmux"}},
      // The zip needs the cross compiler and the manual pages' formatter,
      // but not wine: nothing runs the .exe here.
      {"scripts/package",
       {"--windows"},
       {},
       {"dpkg-dev", "dosbox", "g++-mingw-w64-x86-64-posix", "groff-base", "bsdextrautils"},
       {"wine", "wine64"}},
      // The whole test command: everything, wine included, in one apt run.
      {"scripts/test",
       {},
       {},
       {"cmake", "libgtest-dev", "dosbox", "strace", "clang-14", "wine",
        "wine64", "g++-mingw-w64-x86-64-posix"},
       // The benchmark's timer and floors are plain C now.
       {"libbenchmark-dev"}},
  };
  for (const Case& c : cases) {
    std::string trace = c.script;
    for (const std::string& word : c.args) trace += " " + word;
    for (const std::string& entry : c.env) trace = entry + " " + trace;
    SCOPED_TRACE(trace);
    BareMachine machine;
    const ProgramResult result = machine.run(c.script, c.args, c.env);
    // Stopped by the refused install, not by a stand-in build tool.
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_EQ(result.err.find("must not run"), std::string::npos) << result.err;
    const std::vector<std::string> calls = machine.aptCalls();
    ASSERT_FALSE(calls.empty()) << result.out << result.err;
    std::vector<std::string> asked;
    for (const std::string& call : calls) {
      EXPECT_NE(call.find(kLockWait), std::string::npos) << call;
      const std::vector<std::string> names = installed(call);
      asked.insert(asked.end(), names.begin(), names.end());
    }
    ASSERT_FALSE(installed(calls.back()).empty()) << calls.back();
    for (const std::string& name : c.wanted) EXPECT_TRUE(holds(asked, name)) << name;
    for (const std::string& name : c.unwanted) EXPECT_FALSE(holds(asked, name)) << name;
    // Each package once.
    std::vector<std::string> sorted = asked;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // What it said it installs is what it asked apt for.
    std::string said = "Installing:";
    for (const std::string& name : asked) said += " " + name;
    EXPECT_NE(result.out.find(said + "\n"), std::string::npos) << result.out;
  }
}

TEST(InstallDeps, DryRunNamesTheMissingPackagesAndCallsNoApt) {
  BareMachine machine;
  const ProgramResult result = machine.run("scripts/install-deps", {"--dry-run", "package", "zip"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(machine.aptCalls().empty());
  ASSERT_EQ(result.out.rfind("Would install: ", 0), 0u) << result.out;
  const std::vector<std::string> named = installed("install " + result.out.substr(15));
  for (const char* name : {"dpkg-dev", "lintian", "g++-mingw-w64-x86-64-posix", "groff-base"}) {
    EXPECT_TRUE(holds(named, name)) << name << " in " << result.out;
  }
  EXPECT_FALSE(holds(named, "wine")) << result.out;
}

TEST(InstallDeps, UnknownStepOrOptionIsRefusedBeforeApt) {
  struct Case {
    const char* script;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"scripts/install-deps", {"package", "windwos"}},
      {"scripts/install-deps", {"--dryrun", "package"}},
      {"scripts/package", {"--window"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    BareMachine machine;
    const ProgramResult result = machine.run(c.script, c.args);
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_FALSE(result.err.empty());
    EXPECT_TRUE(machine.aptCalls().empty());
  }
}

}  // namespace
}  // namespace talvik::test
