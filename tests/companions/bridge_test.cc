// The ramsg bridge: the installation's own RAMSG run in dosbox, headless,
// for real. The RAMSG here are stand-ins made by the tests: a batch file that
// records its arguments on the drive and a few bytes of .COM program that
// prints and sets an errorlevel.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "tests/support/c_strings.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/path_search.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace talvik::test {
namespace {

namespace fs = std::filesystem;

// dosbox starts and ends in well under a second here; a loaded machine may
// take far longer.
constexpr auto kDosboxTimeout = std::chrono::seconds(120);

// Records its arguments in CALLS.TXT on the drive (its current directory),
// after saying who it is: dosbox's shell stops passing a batch file's output
// on once the batch has redirected a line of its own.
constexpr char kStandInBatch[] =
    "@echo off\r\n"
    "echo RAMSG stand-in: %1 %2\r\n"
    "echo %1 %2>>CALLS.TXT\r\n";

// A .COM program: prints "COM", a blank and the byte B3h (a box line in
// code page 437), then its own command tail, and ends with `errorlevel`.
std::string standInProgram(std::uint8_t errorlevel) {
  std::string code = {
      '\xB4', '\x09', '\xBA', '\x1C', '\x01', '\xCD', '\x21',  // print the text at 11Ch
      '\xB4', '\x40', '\xBB', '\x01', '\x00',                  // write to handle 1
      '\x30', '\xED', '\x8A', '\x0E', '\x80', '\x00',          //   the tail's length
      '\xBA', '\x81', '\x00', '\xCD', '\x21',                  //   from the tail at 81h
      '\xB8', '\x00', '\x4C', '\xCD', '\x21',                  // end with the errorlevel
      'C', 'O', 'M', ' ', '\xB3', '$'};
  code[24] = static_cast<char>(errorlevel);
  return code;
}

// The test command installs dosbox and sets TALVIK_REQUIRE_DOSBOX, so there
// a missing dosbox fails instead of skipping.
#define REQUIRE_DOSBOX()                                                                 \
  do {                                                                                   \
    if (findOnPath("dosbox").empty()) {                                                  \
      if (std::getenv("TALVIK_REQUIRE_DOSBOX") != nullptr) FAIL() << "dosbox is missing"; \
      GTEST_SKIP() << "dosbox is not installed (scripts/install-deps test installs it)";  \
    }                                                                                    \
  } while (false)

struct Outcome {
  int status = -1;  ///< wait status
  std::string out;
  std::string err;
};

// Runs `argv` in `cwd` with exactly `env`, its output and errors in files of
// `dir`; kills it when it overruns.
Outcome run(const TempDir& dir, const std::vector<std::string>& argv,
            const std::vector<std::string>& env, const std::string& cwd) {
  const std::string outPath = dir.path("bridge.out");
  const std::string errPath = dir.path("bridge.err");
  const pid_t child = ::fork();
  if (child == 0) {
    const auto args = cStrings(argv);
    const auto envp = cStrings(env);
    if (std::freopen("/dev/null", "r", stdin) == nullptr ||
        std::freopen(outPath.c_str(), "w", stdout) == nullptr ||
        std::freopen(errPath.c_str(), "w", stderr) == nullptr || ::chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    ::execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + kDosboxTimeout;
  while (::waitpid(child, &outcome.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &outcome.status, 0);
      ADD_FAILURE() << "the bridge did not end in time";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  outcome.out = demo::readFile(outPath);
  outcome.err = demo::readFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return outcome;
}

int exitStatus(const Outcome& o) { return WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1; }

// Every entry under `root`, with the content of each file.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    tree[name] = entry.is_directory() ? "<directory>" : demo::readFile(entry.path().string());
  }
  return tree;
}

// A board laid out as an old disk copied to Linux might be: lower-case
// names, drive C: at c/, RA=C:\RA; a home and a TMPDIR of the test's own.
class Bridge : public ::testing::Test {
 protected:
  Bridge() {
    dir_.makeDirectory("c/ra");
    dir_.makeDirectory("home");
    dir_.makeDirectory("tmp");
    dir_.makeDirectory("work");
    dir_.write("c/ra/ramsg.bat", kStandInBatch);
  }

  std::vector<std::string> environment() const {
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
            "HOME=" + dir_.path("home"),
            "TMPDIR=" + dir_.path("tmp"),
            "LANG=C.UTF-8",
            "TALVIK_DRIVE_C=" + dir_.path("c"),
            "RA=C:\\RA"};
  }

  Outcome runBridge(const std::vector<std::string>& args,
                    const std::vector<std::string>& env) const {
    std::vector<std::string> argv = {TALVIK_RAMSG};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(dir_, argv, env, dir_.path("work"));
  }
  Outcome runBridge(const std::vector<std::string>& args) const {
    return runBridge(args, environment());
  }

  // The bridge asked for `args` with only a dosbox of `script` on PATH.
  Outcome runBridgeWithDosbox(const std::string& script, const std::vector<std::string>& args) {
    dir_.write("fakebin/dosbox", script);
    ::chmod(dir_.path("fakebin/dosbox").c_str(), 0755);
    return runBridge(args, withEntry(environment(), "PATH", "PATH=" + dir_.path("fakebin")));
  }

  std::string calls() const {
    return dir_.exists("c/ra/CALLS.TXT") ? dir_.read("c/ra/CALLS.TXT") : "";
  }

  TempDir dir_;
};

TEST(BridgeThroughTool, OneUndeleteRunsTheInstallationsRamsgOnceWithIndex) {
  REQUIRE_DOSBOX();
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  inst.dir().write("c/ra/RAMSG.BAT", kStandInBatch);
  PtyOptions options = inst.toolOptions();
  // The bridge's folder in place of the fixture's stand-in on PATH, as the
  // README has it.
  const std::string bridgeFolder = fs::path(TALVIK_RAMSG).parent_path().string();
  for (std::string& entry : options.env) {
    if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + bridgeFolder + ":" + std::getenv("PATH");
  }
  PtySession s(options);
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  s.send("y");
  ASSERT_TRUE(s.waitForText("Undeleted  1  File(s)", kDosboxTimeout)) << s.screenText();
  ASSERT_EQ(s.waitExit(), 0);

  EXPECT_EQ(inst.dir().read("c/ra/CALLS.TXT"), "index\r\n");
  EXPECT_EQ(inst.utilityLog(), "");  // the fixture's own stand-in was not the one run
  // What RAMSG printed reached the terminal before the summary cleared it.
  EXPECT_NE(s.rawOutput().find("RAMSG stand-in: index"), std::string::npos);
}

TEST_F(Bridge, ProgramsOutputAndErrorlevelComeBack) {
  REQUIRE_DOSBOX();
  for (const int level : {0, 7, 255}) {
    SCOPED_TRACE(level);
    // DOS runs a .COM before a .BAT of the same name.
    dir_.write("c/ra/Ramsg.Com", standInProgram(static_cast<std::uint8_t>(level)));
    const Outcome o = runBridge({"index"});
    EXPECT_EQ(exitStatus(o), level) << o.err;
    EXPECT_EQ(o.out, "COM \xB3 index");  // not a terminal: RAMSG's bytes as they are
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(calls(), "");
  }
}

TEST_F(Bridge, OnATerminalBytesShowAsTheirPcGlyphs) {
  REQUIRE_DOSBOX();
  dir_.write("c/ra/RAMSG.COM", standInProgram(3));
  PtyOptions options;
  options.argv = {TALVIK_RAMSG, "pack"};
  options.env = environment();
  options.cwd = dir_.path("work");
  PtySession s(options);
  ASSERT_EQ(s.waitExit(kDosboxTimeout), 3) << s.screenText();
  EXPECT_EQ(s.rowText(1), "COM │ pack");
}

TEST_F(Bridge, MountsEveryDriveAsTheToolResolvesThemAndWritesNowhereElse) {
  REQUIRE_DOSBOX();
  // RA on D:, given relative to the current directory, spelt with both
  // separators, doubled ones, '..' after a link and in lower case; the
  // stand-in also writes on C:, which must be mounted as well.
  dir_.makeDirectory("d/bbs/remote");
  // Left to the host, '..' would climb out of the link's target to a decoy.
  dir_.makeDirectory("d/far/deep");
  dir_.write("d/far/remote/RAMSG.BAT", "@echo off\r\necho decoy>>C:\\DECOY.TXT\r\n");
  fs::create_directory_symlink("../far/deep", dir_.path("d/bbs/x"));
  dir_.write("d/bbs/remote/RAMSG.BAT",
             "@echo off\r\necho %1 %2>>CALLS.TXT\r\necho seen>>C:\\FROMD.TXT\r\n");
  std::vector<std::string> env = withEntry(environment(), "RA", "ra=d:/bbs\\\\x\\..//remote");
  env.push_back("TALVIK_DRIVE_D=../d");
  const auto homeBefore = treeOf(dir_.path("home"));

  const Outcome o = runBridge({"pack", "50%"}, env);
  EXPECT_EQ(exitStatus(o), 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(dir_.read("d/bbs/remote/CALLS.TXT"), "pack 50%\r\n");
  EXPECT_EQ(dir_.read("c/FROMD.TXT"), "seen\r\n");
  EXPECT_FALSE(dir_.exists("c/DECOY.TXT"));
  // Its temporary folder is gone; home and the current directory untouched.
  EXPECT_TRUE(fs::is_empty(dir_.path("tmp")));
  EXPECT_TRUE(fs::is_empty(dir_.path("work")));
  EXPECT_EQ(treeOf(dir_.path("home")), homeBefore);
}

TEST_F(Bridge, EachReasonNotToRunSaysWhy) {
  dir_.makeDirectory("empty");
  dir_.makeDirectory("c/nothing");
  dir_.makeDirectory("z");
  struct Change {
    std::string variable;
    std::string entry;  // empty: the variable is removed
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Change> changes;
    const char* message;
  };
  const Case cases[] = {
      {"dosbox missing", {"index"}, {{"PATH", "PATH=" + dir_.path("empty")}},
       "ramsg: dosbox is not installed (apt install dosbox)"},
      {"RA unset", {"index"}, {{"RA", ""}}, "ramsg: RA is not set"},
      {"RA empty", {"index"}, {{"RA", "RA="}}, "ramsg: RA is not set"},
      {"RA without a drive", {"index"}, {{"RA", "RA=\\RA"}},
       "ramsg: RA=\\RA is not a DOS path on a drive"},
      {"RA on a drive that is not mapped", {"index"}, {{"RA", "RA=E:\\RA"}},
       "ramsg: RA=E:\\RA is on drive E:, but TALVIK_DRIVE_E does not name a directory"},
      {"RA on dosbox's own drive", {"index"},
       {{"RA", "RA=Z:\\RA"}, {"TALVIK_DRIVE_Z", "TALVIK_DRIVE_Z=" + dir_.path("z")}},
       "ramsg: RA=Z:\\RA is on drive Z:, which is dosbox's own"},
      {"RA with a long name", {"index"}, {{"RA", "RA=C:\\REMOTEACCESS"}},
       "ramsg: RA=C:\\REMOTEACCESS is not a DOS path: REMOTEACCESS is no DOS name"},
      {"RA with a long extension", {"index"}, {{"RA", "RA=C:\\RA.BBSX"}},
       "ramsg: RA=C:\\RA.BBSX is not a DOS path: RA.BBSX is no DOS name"},
      {"RA with a character DOS keeps for itself", {"index"}, {{"RA", "RA=C:\\R+A"}},
       "ramsg: RA=C:\\R+A is not a DOS path: R+A is no DOS name"},
      {"RA above the drive's root", {"index"}, {{"RA", "RA=C:\\RA\\..\\..\\RA"}},
       "ramsg: RA=C:\\RA\\..\\..\\RA leads above the root of drive C:"},
      {"RA not there", {"index"}, {{"RA", "RA=C:\\NOPE"}}, "ramsg: RA=C:\\NOPE: no such directory"},
      {"RA a file", {"index"}, {{"RA", "RA=C:\\RA\\RAMSG.BAT"}}, "is not a directory"},
      {"no RAMSG", {"index"}, {{"RA", "RA=C:\\NOTHING"}},
       "ramsg: no RAMSG.COM, RAMSG.EXE or RAMSG.BAT in RA=C:\\NOTHING"},
      {"a redirection in the arguments", {"index", ">NUL"}, {},
       "ramsg: the arguments hold a character that DOS cannot pass on"},
      {"arguments too long for DOS", {std::string(127, 'x')}, {},
       "ramsg: the arguments are longer than DOS's 126 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = environment();
    for (const Change& change : c.changes) env = withEntry(env, change.variable, change.entry);
    const Outcome o = runBridge(c.args, env);
    EXPECT_EQ(exitStatus(o), 125);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(fs::is_empty(dir_.path("tmp")));
  }
}

TEST_F(Bridge, ADosboxThatFailsIsReportedWithWhatItSaid) {
  // A dosbox that dies at once, as one without a usable SDL would.
  const Outcome o = runBridgeWithDosbox(
      "#!/bin/sh\necho 'Exit to error: cannot init SDL' >&2\nexit 1\n", {"index"});
  EXPECT_EQ(exitStatus(o), 125);
  EXPECT_NE(o.err.find("ramsg: dosbox failed (exit status 1)"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Exit to error: cannot init SDL"), std::string::npos) << o.err;
  EXPECT_TRUE(fs::is_empty(dir_.path("tmp")));
}

TEST_F(Bridge, ADosboxThatNeverRunsRamsgIsReported) {
  const Outcome o = runBridgeWithDosbox("#!/bin/sh\nexit 0\n", {"index"});
  EXPECT_EQ(exitStatus(o), 125);
  EXPECT_NE(o.err.find("ramsg: dosbox found no RAMSG.BAT in C:\\RA"), std::string::npos) << o.err;
  EXPECT_TRUE(fs::is_empty(dir_.path("tmp")));
}

TEST_F(Bridge, StoppedWhileRamsgRunsItEndsDosboxAndTidiesUp) {
  REQUIRE_DOSBOX();
  // A RAMSG that never ends keeps dosbox too busy to notice SIGTERM.
  dir_.write("c/ra/ramsg.bat", "@echo off\r\n:again\r\ngoto again\r\n");
  const std::vector<std::string> env = environment();
  const std::vector<std::string> argv = {TALVIK_RAMSG, "index"};
  const pid_t child = ::fork();
  if (child == 0) {
    const auto args = cStrings(argv);
    const auto envp = cStrings(env);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || ::chdir(dir_.path("work").c_str()) != 0) {
      _exit(126);
    }
    ::execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // Wait until RAMSG runs: its marker is on the scratch drive.
  std::string folder;
  const auto deadline = std::chrono::steady_clock::now() + kDosboxTimeout;
  while (folder.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(dir_.path("tmp"))) {
      if (fs::exists(entry.path() / "dos/RAN.TXT")) folder = entry.path().string();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(folder.empty()) << "RAMSG never started";
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(fs::is_empty(dir_.path("tmp")));
  // No dosbox of this run is left: none has its configuration open.
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string cmdline = demo::readFile((process.path() / "cmdline").string());
    EXPECT_EQ(cmdline.find(folder), std::string::npos) << process.path();
  }
}

TEST(BridgeInstall, LandsInLibTalvikBinUnderThePrefix) {
  TempDir prefix;
  const std::string command = std::string(TALVIK_CMAKE) + " --install " + TALVIK_BUILD_DIR +
                              " --prefix " + prefix.path() + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string installed = prefix.path("lib/talvik/bin/ramsg");
  EXPECT_EQ(::access(installed.c_str(), X_OK), 0);
  // The installed one runs, and says what it misses.
  const Outcome o = run(prefix, {installed}, {"PATH=/usr/bin:/bin"}, prefix.path());
  EXPECT_EQ(exitStatus(o), 125);
  EXPECT_NE(o.err.find("ramsg: "), std::string::npos) << o.err;
}

}  // namespace
}  // namespace talvik::test
