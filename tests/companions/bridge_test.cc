// The ramsg bridge: the installation's own RAMSG run in dosbox, headless,
// for real. The RAMSG here are stand-ins made by the tests: a batch file that
// records its arguments on the drive and a few bytes of .COM program that
// prints and sets an errorlevel.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demo/board.h"
#include "core/text.h"
#include "process/ramsg_probe.h"
#include "tests/support/c_strings.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/path_search.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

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

// A .COM program that reads the first byte of WORD.TXT in its current
// directory, over and over, until it is '1'; then ends with `errorlevel`.
// dosbox opens the file anew each time, so the test's word reaches it.
std::string standInWaitingForWord(std::uint8_t errorlevel) {
  std::string code = {
      '\xB8', '\x00', '\x3D', '\xBA', '\x26', '\x01', '\xCD', '\x21',  // open WORD.TXT to read
      '\x72', '\xF6',                                              // failed: again
      '\x89', '\xC3', '\xB4', '\x3F', '\xB9', '\x01', '\x00',          // read a byte
      '\xBA', '\x2F', '\x01', '\xCD', '\x21',                          //   into 12Fh
      '\xB4', '\x3E', '\xCD', '\x21',                                  // close
      '\x80', '\x3E', '\x2F', '\x01', '1',                             // not '1':
      '\x75', '\xDF',                                              //   again
      '\xB8', '\x00', '\x4C', '\xCD', '\x21',                          // end with the errorlevel
      'W', 'O', 'R', 'D', '.', 'T', 'X', 'T', '\0', '0'};
  code[34] = static_cast<char>(errorlevel);
  return code;
}

// A dosbox that runs nothing but leaves what a run of RAMSG would: its
// marker, an output that looks like the log's own lines, an errorlevel.
constexpr char kOutputLikeTheLog[] = "ramsg run at noon\r\noutput, 3 bytes:\r\n\xB3\r\n";
constexpr char kQuickDosbox[] =
    "#!/bin/sh\n"
    "echo ran >dos/RAN.TXT\n"
    "printf 'ramsg run at noon\\r\\noutput, 3 bytes:\\r\\n\\263\\r\\n' >dos/OUT.TXT\n"
    "echo 4 >dos/EL.TXT\n";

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
// `dir`, and SIGCHLD ignored where `childrenIgnored`; kills it when it
// overruns.
Outcome run(const TempDir& dir, const std::vector<std::string>& argv,
            const std::vector<std::string>& env, const std::string& cwd,
            bool childrenIgnored = false) {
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
    if (childrenIgnored) ::signal(SIGCHLD, SIG_IGN);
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

// A board laid out as an old disk copied to Linux might be: lower-case
// names, drive C: at c/, RA=C:\RA; a home, a TMPDIR and a folder for the
// bridge's log of the test's own.
class Board {
 public:
  Board() {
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
            "XDG_STATE_HOME=" + dir_.path("state"),
            "LANG=C.UTF-8",
            "TALVIK_DRIVE_C=" + dir_.path("c"),
            "RA=C:\\RA"};
  }

  Outcome runBridge(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    bool childrenIgnored = false) const {
    std::vector<std::string> argv = {TALVIK_RAMSG};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(dir_, argv, env, dir_.path("work"), childrenIgnored);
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

class Bridge : public ::testing::Test, protected Board {};

// The refusal a run said on standard error, as the probe gives it: its
// last line, without "ramsg: ".
std::string refusalOf(const Outcome& o) {
  std::string said = o.err;
  if (said.ends_with('\n')) said.pop_back();
  said = said.substr(said.rfind('\n') + 1);
  return said.starts_with("ramsg: ") ? said.substr(7) : said;
}

// The probe asked on `board` with `env`: it answers "ready", or "refused:"
// with `refusal` word for word, and changes nothing in the board's tree (no
// log, no folder in its TMPDIR, the drives as they were).
void expectProbeSays(const Board& board, const std::vector<std::string>& env, const std::string& refusal) {
  const auto before = treeOf(board.dir_.path());
  const Outcome o = board.runBridge({std::string(kRamsgProbeOption)}, env);
  EXPECT_EQ(treeOf(board.dir_.path()), before) << "the probe changed the board's tree";
  if (refusal.empty()) {
    EXPECT_EQ(exitStatus(o), 0);
    EXPECT_EQ(o.out, "talvik-ramsg bridge\nready\n");
  } else {
    EXPECT_EQ(exitStatus(o), 125);
    EXPECT_EQ(o.out, "talvik-ramsg bridge\nrefused: " + refusal + "\n");
  }
  EXPECT_EQ(o.err, "");
}

// "to rebuild the index without DOS", with the native ramsg's full path.
std::string nativeWay() {
  return "; to rebuild the index without DOS, run the native ramsg: " + installedRamsg(RamsgKind::Native) +
         " index";
}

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
  for (const int level : {0, 1, 7, 255}) {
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

TEST_F(Bridge, ArgumentsReachAProgramAsGiven) {
  REQUIRE_DOSBOX();
  dir_.write("c/ra/ramsg.com", standInProgram(5));
  // A "/?" is RAMSG's to answer, and a '%' is no batch variable.
  const std::vector<std::vector<std::string>> cases = {
      {"/?"}, {"index", "/?"}, {"%1", "50%", "%PATH%"}, {"a&b", "^", "!x!", ";", "=", ","}};
  for (const std::vector<std::string>& args : cases) {
    std::string tail;
    for (const std::string& arg : args) tail += (tail.empty() ? "" : " ") + arg;
    SCOPED_TRACE(tail);
    const Outcome o = runBridge(args);
    EXPECT_EQ(exitStatus(o), 5) << o.err;
    EXPECT_EQ(o.out, "COM \xB3 " + tail);
    EXPECT_EQ(o.err, "");
  }
}

// A parent that ignores SIGCHLD (as talvik passes it on when it was started
// so) must not cost the bridge dosbox's status.
TEST_F(Bridge, ErrorlevelComesBackWhereChildrenWereIgnored) {
  REQUIRE_DOSBOX();
  for (const int level : {0, 5}) {
    SCOPED_TRACE(level);
    dir_.write("c/ra/RAMSG.COM", standInProgram(static_cast<std::uint8_t>(level)));
    const Outcome o = runBridge({"index"}, environment(), true);
    EXPECT_EQ(exitStatus(o), level) << o.err;
    EXPECT_EQ(o.out, "COM \xB3 index");
    EXPECT_EQ(o.err, "");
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
  dir_.write("plain", "an ordinary file");
  struct Change {
    std::string variable;
    std::string entry;  // empty: the variable is removed
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Change> changes;
    std::string message;
  };
  const Case cases[] = {
      {"dosbox missing", {"index"}, {{"PATH", "PATH=" + dir_.path("empty")}},
       "ramsg: dosbox is not installed (apt install dosbox): RemoteAccess's RAMSG is a DOS program and runs in "
       "it" + nativeWay() + "\n"},
      {"RA unset", {"index"}, {{"RA", ""}}, "ramsg: RA is not set"},
      {"RA empty", {"index"}, {{"RA", "RA="}}, "ramsg: RA is not set"},
      {"RA without a drive", {"index"}, {{"RA", "RA=\\RA"}},
       "ramsg: RA=\\RA is not a DOS path on a drive"},
      {"RA on a drive that is not mapped", {"index"}, {{"RA", "RA=E:\\RA"}},
       "ramsg: RA=E:\\RA is on drive E:, but TALVIK_DRIVE_E does not name a directory"},
      // A folder under an ordinary file is as missing as any other.
      {"RA on a drive whose folder would lie under an ordinary file", {"index"},
       {{"TALVIK_DRIVE_C", "TALVIK_DRIVE_C=" + dir_.path("plain/c")}},
       "ramsg: RA=C:\\RA is on drive C:, but TALVIK_DRIVE_C does not name a directory"},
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
       "ramsg: no RAMSG.COM, RAMSG.EXE or RAMSG.BAT in RA=C:\\NOTHING (" + dir_.path("c/nothing") + ")" +
           nativeWay() + "\n"},
      {"a redirection in the arguments", {"index", ">NUL"}, {},
       "ramsg: the arguments hold a character that DOS cannot pass on"},
      {"arguments too long for DOS", {std::string(127, 'x')}, {},
       "ramsg: the arguments are 127 characters long, more than the 106 that DOS passes to C:\\RA\\RAMSG.BAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = environment();
    for (const Change& change : c.changes) env = withEntry(env, change.variable, change.entry);
    const Outcome o = runBridge(c.args, env);
    // The probe, which asks as "ramsg index" would, says the same; it has
    // no arguments to refuse.
    const bool index = c.args == std::vector<std::string>{"index"};
    expectProbeSays(*this, env, index ? refusalOf(o) : "");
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

// A RAMSG that never ends keeps dosbox too busy to notice SIGTERM.
constexpr char kEndlessBatch[] = "@echo off\r\n:again\r\ngoto again\r\n";

// The bridge started with `env` in `cwd`, its output thrown away.
pid_t startBridge(const std::vector<std::string>& env, const std::string& cwd) {
  const std::vector<std::string> argv = {TALVIK_RAMSG, "index"};
  const pid_t child = ::fork();
  if (child == 0) {
    const auto args = cStrings(argv);
    const auto envp = cStrings(env);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || ::chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    ::execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return child;
}

// The temporary folder under `tmp` of the run whose RAMSG has started (its
// marker is on the scratch drive); empty when none starts in time.
std::string folderOfRunningRamsg(const std::string& tmp) {
  const auto deadline = std::chrono::steady_clock::now() + kDosboxTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(tmp)) {
      if (fs::exists(entry.path() / "dos/RAN.TXT")) return entry.path().string();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// The processes whose command line names `folder`: a run's dosbox, given
// its configuration there.
std::vector<pid_t> processesNaming(const std::string& folder) {
  std::vector<pid_t> found;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = demo::readFile((process.path() / "cmdline").string());
    if (cmdline.find(folder) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Running, as opposed to gone or dead and waiting to be reaped by whoever
// inherited it.
bool alive(pid_t pid) {
  const std::string stat = demo::readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// How many entries a log holds: one checksum line each.
std::size_t entryCount(const std::string& log) {
  std::size_t count = 0;
  for (std::size_t at = log.find("\nchecksum: "); at != std::string::npos; at = log.find("\nchecksum: ", at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(Bridge, StoppedWhileRamsgRunsItEndsDosboxAndTidiesUp) {
  REQUIRE_DOSBOX();
  dir_.write("c/ra/ramsg.bat", kEndlessBatch);
  const pid_t child = startBridge(environment(), dir_.path("work"));
  const std::string folder = folderOfRunningRamsg(dir_.path("tmp"));
  ASSERT_FALSE(folder.empty()) << "RAMSG never started";
  ::kill(child, SIGTERM);
  // The log says how it ended before the bridge gives dosbox its three
  // seconds: whoever stopped the bridge may kill it before they are over.
  const std::string stopped = "\nend: stopped by signal " + std::to_string(SIGTERM) + " (";
  const auto signalled = std::chrono::steady_clock::now();
  int status = 0;
  pid_t reaped = 0;
  bool loggedWhileWaiting = false;
  while (!loggedWhileWaiting && (reaped = ::waitpid(child, &status, WNOHANG)) == 0) {
    loggedWhileWaiting = dir_.exists("state/talvik/ramsg.log") &&
                         dir_.read("state/talvik/ramsg.log").find(stopped) != std::string::npos &&
                         std::chrono::steady_clock::now() - signalled < std::chrono::seconds(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(loggedWhileWaiting);
  if (reaped == 0) reaped = ::waitpid(child, &status, 0);
  ASSERT_EQ(reaped, child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(fs::is_empty(dir_.path("tmp")));
  // No dosbox of this run is left: none has its configuration open.
  EXPECT_EQ(processesNaming(folder), std::vector<pid_t>{});
  // One entry, which says how it ended.
  const std::string log = dir_.read("state/talvik/ramsg.log");
  EXPECT_NE(log.find(stopped), std::string::npos) << log;
  EXPECT_EQ(entryCount(log), 1u) << log;
}

TEST(BridgeThroughTool, EndedBySigtermWhileRamsgLoopsTheRunIsStillLoggedAndTidiedUp) {
  REQUIRE_DOSBOX();
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  inst.dir().write("c/ra/RAMSG.BAT", kEndlessBatch);
  inst.dir().makeDirectory("tmp");
  PtyOptions options = inst.toolOptions();
  const std::string bridgeFolder = fs::path(TALVIK_RAMSG).parent_path().string();
  options.env = withEntry(options.env, "PATH", "PATH=" + bridgeFolder + ":" + std::getenv("PATH"));
  options.env.push_back("TMPDIR=" + inst.dir().path("tmp"));
  PtySession s(options);
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  s.send("y");
  const std::string folder = folderOfRunningRamsg(inst.dir().path("tmp"));
  ASSERT_FALSE(folder.empty()) << "RAMSG never started";
  ::kill(s.pid(), SIGTERM);
  EXPECT_EQ(s.waitExit(std::chrono::seconds(30)), 128 + SIGTERM);
  const std::string log = inst.dir().read("state/talvik/ramsg.log");
  EXPECT_NE(log.find("\nboard: RA=C:\\RA on C: " + inst.dir().path("c") + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nend: stopped by signal " + std::to_string(SIGTERM) + " ("), std::string::npos) << log;
  // talvik waited for the bridge to end dosbox and tidy up.
  EXPECT_TRUE(fs::is_empty(inst.dir().path("tmp")));
  EXPECT_EQ(processesNaming(folder), std::vector<pid_t>{});
}

TEST_F(Bridge, KilledWhileRamsgRunsDosboxGoesAndTheNextRunRemovesWhatWasLeft) {
  REQUIRE_DOSBOX();
  dir_.write("c/ra/ramsg.bat", kEndlessBatch);
  const pid_t child = startBridge(environment(), dir_.path("work"));
  const std::string folder = folderOfRunningRamsg(dir_.path("tmp"));
  ASSERT_FALSE(folder.empty()) << "RAMSG never started";
  const std::vector<pid_t> dosbox = processesNaming(folder);
  ASSERT_FALSE(dosbox.empty());
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const auto anyAlive = [&] {
    for (pid_t pid : dosbox) {
      if (alive(pid)) return true;
    }
    return false;
  };
  while (anyAlive() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(anyAlive()) << "dosbox outlived the bridge";
  // Killed, the bridge could not tidy up.
  ASSERT_TRUE(fs::exists(folder));

  // Beside it: a live run's folder, its lock held; a link named as a run's
  // folder, to one whose lock is free; a folder of another name.
  dir_.write("tmp/talvik-ramsg.Live01/owner.lock", "1\n");
  const int held = ::open(dir_.path("tmp/talvik-ramsg.Live01/owner.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  dir_.write("elsewhere/owner.lock", "1\n");
  fs::create_directory_symlink("../elsewhere", dir_.path("tmp/talvik-ramsg.Link01"));
  dir_.write("tmp/talvik-ramsg.not-ours/owner.lock", "1\n");

  dir_.write("c/ra/ramsg.bat", kStandInBatch);
  const Outcome o = runBridge({"index"});
  ::close(held);
  EXPECT_EQ(exitStatus(o), 0) << o.err;
  EXPECT_EQ(calls(), "index\r\n");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_.path("tmp"))) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::set<std::string>{"talvik-ramsg.Link01", "talvik-ramsg.Live01",
                                         "talvik-ramsg.not-ours"}));
  EXPECT_TRUE(dir_.exists("elsewhere/owner.lock"));
}

TEST(BridgeTemporaryFolder, GoesUnderTmpdirOnlyWhereNoOtherUserCanRenameWhatIsInIt) {
  struct Case {
    const char* name;
    mode_t mode;
    bool othersOwnIt;
    bool underTmpdir;
  };
  const Case cases[] = {
      {"the user's alone", 0700, false, true},
      {"the user's, everyone's to write in with the sticky bit", 01777, false, true},
      {"everyone's to write in", 0777, false, false},
      {"the group's to write in", 0770, false, false},
      {"another user's", 0755, true, false},
      {"another user's, with the sticky bit", 01777, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir_.write("c/ra/ramsg.com", "stand-in");
    ASSERT_EQ(::chmod(board.dir_.path("tmp").c_str(), c.mode), 0);
    if (c.othersOwnIt) {
      ASSERT_EQ(::chown(board.dir_.path("tmp").c_str(), 65534, 65534), 0);
    }
    // dosbox starts in the run's temporary folder.
    const Outcome o = board.runBridgeWithDosbox(
        "#!/bin/sh\npwd >" + board.dir_.path("where") + "\necho ran >dos/RAN.TXT\necho 3 >dos/EL.TXT\n",
        {"index"});
    EXPECT_EQ(exitStatus(o), 3) << o.err;
    const std::string where = board.dir_.read("where");
    const std::string base = c.underTmpdir ? board.dir_.path("tmp") : "/tmp";
    EXPECT_TRUE(where.starts_with(base + "/talvik-ramsg.")) << where;
    EXPECT_FALSE(fs::exists(where.substr(0, where.size() - 1)));
  }
}

// Records on its current directory, in WHO.TXT, the label of the folder it
// was put in: which RAMSG ran, and where.
std::string standInLabelled(const std::string& label) {
  return "@echo off\r\necho " + label + ">>WHO.TXT\r\n";
}

// Every WHO.TXT under `root`, by its folder, with what was written in it.
std::map<std::string, std::string> whoRan(const std::string& root) {
  std::map<std::string, std::string> ran;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() != "WHO.TXT") continue;
    ran[entry.path().parent_path().lexically_relative(root).string()] =
        demo::readFile(entry.path().string());
  }
  return ran;
}

TEST(BridgeFolders, RamsgRunsInTheFolderTalvikResolvesOrTheRunIsRefused) {
  REQUIRE_DOSBOX();
  // Host folders of 8 letters, then one of the rest (with an extension
  // where longer than 8), and a DOS path of exactly `length` characters
  // after the drive through them.
  const auto deep = [](std::size_t length) {
    std::string host = "c";
    std::string dos;
    while (length - dos.size() > 13) {
      host += "/abcdefgh";
      dos += "\\ABCDEFGH";
    }
    const std::size_t rest = length - dos.size() - 1;
    const std::string last = rest <= 8 ? std::string("abcdefgh").substr(0, rest)
                                       : std::string("abcdefgh").substr(0, rest - 4) + ".ijk";
    return std::pair{host + "/" + last, "C:" + dos + "\\" + upperCase(last)};
  };
  const auto [host64, ra64] = deep(64);
  const auto [host65, ra65] = deep(65);
  const auto [host74, ra74] = deep(74);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> standIns;  // folder, label
    std::string ra;
    std::string ranIn;    // the folder whose RAMSG must run; empty: none, refused
    std::string refusal;  // what the bridge says then
  };
  const Case cases[] = {
      {"a % in the name", {{"c/ra%1", "PERCENT"}, {"c/ra", "PLAIN"}}, "C:\\RA%1", "c/ra%1", ""},
      {"a name between two %s", {{"c/r%ra%", "PAIR"}, {"c/r", "SHORT"}}, "C:\\R%RA%", "c/r%ra%", ""},
      {"folders that differ only in case", {{"c/Ra", "UPPER"}, {"c/rA", "LOWER"}}, "C:\\RA", "",
       "which differ only in case"},
      {"folders on the way that differ only in case",
       {{"c/bbs/ra", "LOWER"}, {"c/BBS/ra", "UPPER"}}, "C:\\BBS\\RA", "", "which differ only in case"},
      {"a name with a trailing dot beside it", {{"c/ra", "PLAIN"}, {"c/ra.", "DOT"}}, "C:\\RA", "",
       "drops a name's trailing dots"},
      {"a name with an extension and trailing dots beside it",
       {{"c/ra.b", "PLAIN"}, {"c/RA.B..", "DOTS"}}, "C:\\RA.B", "", "drops a name's trailing dots"},
      {"a ~ in the name beside a long name",
       {{"c/rafold~1", "TILDE"}, {"c/rafolderlong", "LONG"}}, "C:\\RAFOLD~1", "", "has a '~'"},
      {"a ~ in the name beside a long name that holds controls",
       {{"c/rafold~1", "TILDE"}, {"c/x\x1B]0;t\x07\x1B[2J", "LONG"}}, "C:\\RAFOLD~1", "",
       "holds x?]0;t??[2J, a name longer"},
      {"the longest path DOS takes, a RAMSG in the root too", {{host64, "DEEP"}, {"c", "ROOT"}}, ra64,
       host64, ""},
      {"one character longer", {{host65, "DEEP"}}, ra65, "",
       "is 65 characters after the drive, more than the 64"},
      {"a long path, a RAMSG in the root", {{host74, "DEEP"}, {"c", "ROOT"}}, ra74, "",
       "is 74 characters after the drive"},
      // dosbox would look for these bytes in its own code page's terms.
      {"a name with the byte 80h", {{"c/r\x80", "HIGH"}}, "C:\\R\x80", "", "holds a character beyond ASCII"},
      {"a name in UTF-8 with an \u00e9", {{"c/r\u00e9", "ACUTE"}}, "C:\\R\u00e9", "",
       "holds a character beyond ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    fs::remove_all(board.dir_.path("c/ra"));
    for (const auto& [folder, label] : c.standIns) {
      board.dir_.write(folder + "/ramsg.bat", standInLabelled(label));
    }
    const std::vector<std::string> env = withEntry(board.environment(), "RA", "RA=" + c.ra);
    const Outcome o = board.runBridge({"index"}, env);
    expectProbeSays(board, env, c.ranIn.empty() ? refusalOf(o) : "");
    std::map<std::string, std::string> expected;
    if (c.ranIn.empty()) {
      EXPECT_EQ(exitStatus(o), 125);
      EXPECT_NE(o.err.find("ramsg: RA=" + c.ra), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(c.refusal), std::string::npos) << o.err;
    } else {
      EXPECT_EQ(exitStatus(o), 0) << o.err;
      EXPECT_EQ(o.err, "");
      for (const auto& [folder, label] : c.standIns) {
        if (folder == c.ranIn) expected[folder] = label + "\r\n";
      }
    }
    EXPECT_EQ(whoRan(board.dir_.path()), expected);
  }
}

TEST(BridgeFolders, RamsgFilesThatDosboxCouldTakeForOneAnotherAreRefused) {
  struct Case {
    const char* twin;  // beside ramsg.bat
    const char* refusal;
  };
  const Case cases[] = {
      {"RAMSG.BAT", "which differ only in case"},
      {"ramsg.bat.", "drops a name's trailing dots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twin);
    Board board;
    board.dir_.write(std::string("c/ra/") + c.twin, standInLabelled("TWIN"));
    const Outcome o = board.runBridge({"index"});
    expectProbeSays(board, board.environment(), refusalOf(o));
    EXPECT_EQ(exitStatus(o), 125);
    EXPECT_NE(o.err.find("ramsg: RA=C:\\RA: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.refusal), std::string::npos) << o.err;
    EXPECT_EQ(whoRan(board.dir_.path()), (std::map<std::string, std::string>{}));
    EXPECT_EQ(board.calls(), "");
  }
}

// The word to a RAMSG of standInWaitingForWord in `folder`, whole at once.
void sayWord(const TempDir& dir, const std::string& folder) {
  dir.write(folder + "/WORD.NEW", "1");
  fs::rename(dir.path(folder + "/WORD.NEW"), dir.path(folder + "/WORD.TXT"));
}

TEST(BridgeAfterRun, ABoardChangedWhileRamsgRanFailsTheRunAndTheLogSaysSo) {
  REQUIRE_DOSBOX();
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> change;  // while RAMSG waits for its word
    std::string said;                            // after "changed while RAMSG ran"; empty: none
  };
  const Case cases[] = {
      {"nothing changed", [](const TempDir& dir) { sayWord(dir, "c/ra"); }, ""},
      {"a twin of RA's folder",
       [](const TempDir& dir) {
         dir.write("c/RA/ramsg.com", standInWaitingForWord(9));
         sayWord(dir, "c/ra");
       },
       "holds both "},
      {"a twin of RAMSG",
       [](const TempDir& dir) {
         dir.write("c/ra/RAMSG.COM", standInWaitingForWord(9));
         sayWord(dir, "c/ra");
       },
       "which differ only in case"},
      {"RAMSG replaced",
       [](const TempDir& dir) {
         dir.write("c/ra/ramsg.new", standInWaitingForWord(9));
         fs::rename(dir.path("c/ra/ramsg.new"), dir.path("c/ra/ramsg.com"));
         sayWord(dir, "c/ra");
       },
       "/c/ra/ramsg.com is no longer the RAMSG.COM found"},
      {"RA's folder replaced",
       [](const TempDir& dir) {
         fs::rename(dir.path("c/ra"), dir.path("c/old"));
         dir.write("c/ra/ramsg.com", standInWaitingForWord(9));
         sayWord(dir, "c/ra");
         sayWord(dir, "c/old");
       },
       "/c/ra is no longer the folder that RA led to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir_.write("c/ra/ramsg.com", standInWaitingForWord(6));
    board.dir_.write("c/ra/WORD.TXT", "0");
    std::optional<Outcome> o;
    std::thread bridge([&] { o = board.runBridge({"index"}); });
    const bool started = !folderOfRunningRamsg(board.dir_.path("tmp")).empty();
    if (started) c.change(board.dir_);
    bridge.join();
    ASSERT_TRUE(started) << "RAMSG never started";
    const std::string log = board.dir_.read("state/talvik/ramsg.log");
    if (c.said.empty()) {
      EXPECT_EQ(exitStatus(*o), 6) << o->err;
      EXPECT_NE(log.find("\nend: errorlevel 6\n"), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(exitStatus(*o), 125);
    const std::string failure = "the board changed while RAMSG ran, so dosbox may have run another RAMSG than " +
                                board.dir_.path("c/ra/ramsg.com") + " and its errorlevel is not passed on: ";
    EXPECT_NE(o->err.find("ramsg: " + failure), std::string::npos) << o->err;
    EXPECT_NE(o->err.find(c.said), std::string::npos) << o->err;
    EXPECT_NE(log.find("\nend: failed: " + failure), std::string::npos) << log;
  }
}

TEST(BridgeArguments, TheLongestThatDosPassesReachRamsgWholeAndOneMoreIsRefused) {
  REQUIRE_DOSBOX();
  // DOS's command tail holds 126 characters, the blank before the arguments
  // among them; a batch file's shell, "command /c C:\RA\RAMSG.BAT", takes
  // " /c C:\RA\RAMSG.BAT " of them too.
  struct Case {
    bool batch;
    std::size_t length;
    bool passes;
  };
  const Case cases[] = {{false, 125, true}, {false, 126, false}, {true, 106, true}, {true, 107, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.batch ? "RAMSG.BAT, " : "RAMSG.COM, ") + std::to_string(c.length));
    Board board;
    if (!c.batch) board.dir_.write("c/ra/ramsg.com", standInProgram(5));
    const std::string first(c.length / 2, 'a');
    const std::string second(c.length - first.size() - 1, 'b');
    const Outcome o = board.runBridge({first, second});
    if (!c.passes) {
      EXPECT_EQ(exitStatus(o), 125);
      EXPECT_NE(o.err.find("ramsg: the arguments are " + std::to_string(c.length) +
                           " characters long, more than the " + std::to_string(c.length - 1) +
                           " that DOS passes to C:\\RA\\RAMSG." + (c.batch ? "BAT" : "COM")),
                std::string::npos)
          << o.err;
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(board.calls(), "");
    } else if (c.batch) {
      EXPECT_EQ(exitStatus(o), 0) << o.err;
      EXPECT_EQ(board.calls(), first + " " + second + "\r\n");
    } else {
      EXPECT_EQ(exitStatus(o), 5) << o.err;
      EXPECT_EQ(o.out, "COM \xB3 " + first + " " + second);
    }
  }
}

// The folders under `tmp`, by name.
std::set<std::string> foldersIn(const std::string& tmp) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp)) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(Bridge, ARunLeavesTheFolderThatAnotherHasJustMadeBeforeItsLockIsInPlace) {
  dir_.write("c/ra/ramsg.com", "stand-in");
  // A killed run's, its lock free: removed, as the next run is to.
  dir_.write("tmp/talvik-ramsg.Dead01/owner.lock", "1\n");
  // A run between mkdtemp and its lock file, and one that holds its lock
  // but has not yet renamed it into place.
  dir_.makeDirectory("tmp/talvik-ramsg.Young1");
  dir_.write("tmp/talvik-ramsg.Young2/owner.lock.new", "1\n");
  const int held = ::open(dir_.path("tmp/talvik-ramsg.Young2/owner.lock.new").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const Outcome o = runBridgeWithDosbox(kQuickDosbox, {"index"});
  ::close(held);
  EXPECT_EQ(exitStatus(o), 4) << o.err;
  EXPECT_EQ(foldersIn(dir_.path("tmp")), (std::set<std::string>{"talvik-ramsg.Young1", "talvik-ramsg.Young2"}));
}

TEST(BridgeTemporaryFolder, RunAsRootItLeavesOtherUsersDeadFoldersAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a folder that another user owns";
  Board board;
  board.dir_.write("c/ra/ramsg.com", "stand-in");
  board.dir_.write("tmp/talvik-ramsg.Root01/owner.lock", "1\n");
  board.dir_.write("tmp/talvik-ramsg.Other1/owner.lock", "1\n");
  for (const char* path : {"tmp/talvik-ramsg.Other1", "tmp/talvik-ramsg.Other1/owner.lock"}) {
    ASSERT_EQ(::chown(board.dir_.path(path).c_str(), 65534, 65534), 0);
  }
  const Outcome o = board.runBridgeWithDosbox(kQuickDosbox, {"index"});
  EXPECT_EQ(exitStatus(o), 4) << o.err;
  // Root's own is removed; the other user's is theirs to remove.
  EXPECT_EQ(foldersIn(board.dir_.path("tmp")), (std::set<std::string>{"talvik-ramsg.Other1"}));
}

TEST_F(Bridge, TheProbeAnswersReadyAndWritesNothing) {
  dir_.write("c/ra/ramsg.com", "stand-in");
  // A dosbox that says it was started.
  const std::string dosbox = std::string("#!/bin/sh\necho started >") + dir_.path("dosbox-started") + "\n" +
                             (kQuickDosbox + std::strlen("#!/bin/sh\n"));
  // A log, and a killed run's folder that a real run would remove.
  ASSERT_EQ(exitStatus(runBridgeWithDosbox(dosbox, {"first"})), 4);
  ASSERT_TRUE(dir_.exists("dosbox-started"));
  fs::remove(dir_.path("dosbox-started"));
  dir_.write("tmp/talvik-ramsg.Dead01/owner.lock", "1\n");
  expectProbeSays(*this, withEntry(environment(), "PATH", "PATH=" + dir_.path("fakebin")), "");
  EXPECT_FALSE(dir_.exists("dosbox-started"));
}

// --- the log of its runs ---

// The entry a run of `argument` with kQuickDosbox leaves, its time as
// <time> and its checksum as <checksum>.
std::string quickEntry(const Board& board, const std::string& argument) {
  const std::string output = kOutputLikeTheLog;
  return "ramsg run at <time>\n"
         "board: RA=C:\\RA on C: " + board.dir_.path("c") + "\n"
         "command line: " TALVIK_RAMSG " " + argument + "\n"
         "drive: C: " + board.dir_.path("c") + "\n"
         "drive: Y: the bridge's own scratch drive\n"
         "ramsg: C:\\RA\\RAMSG.COM -> " + board.dir_.path("c/ra/ramsg.com") + "\n"
         "end: errorlevel 4\n"
         "output, " + std::to_string(output.size()) + " bytes:\n" + output + "\n"
         "checksum: <checksum>\n";
}

// A log with its times as <time> and its checksums as <checksum>.
std::string masked(const std::string& log) {
  static const std::regex kTime("^ramsg run at [0-9]{4}-[0-9]{2}-[0-9]{2} [^\n]*$", std::regex::multiline);
  static const std::regex kChecksum("^checksum: [0-9a-f]{8}$", std::regex::multiline);
  return std::regex_replace(std::regex_replace(log, kTime, "ramsg run at <time>"), kChecksum,
                            "checksum: <checksum>");
}

std::string modeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

TEST_F(Bridge, TheLogKeepsTheLastTwentyRunsWhole) {
  dir_.write("c/ra/ramsg.com", "stand-in");
  std::string expected;
  for (int run = 1; run <= 23; ++run) {
    const std::string argument = "run" + std::to_string(run);
    const Outcome o = runBridgeWithDosbox(kQuickDosbox, {argument});
    ASSERT_EQ(exitStatus(o), 4) << o.err;
    if (run > 3) expected += quickEntry(*this, argument);
  }
  EXPECT_EQ(masked(dir_.read("state/talvik/ramsg.log")), expected);
  EXPECT_EQ(modeOf(dir_.path("state")), "700");
  EXPECT_EQ(modeOf(dir_.path("state/talvik")), "700");
  EXPECT_EQ(modeOf(dir_.path("state/talvik/ramsg.log")), "600");
  // Nothing but the log is left in its folder.
  EXPECT_EQ(treeOf(dir_.path("state/talvik")).size(), 1u);
}

TEST_F(Bridge, AnEntryHoldsTheTimeCommandDrivesOutputAndErrorlevelOfARealRun) {
  REQUIRE_DOSBOX();
  dir_.write("c/ra/Ramsg.Com", standInProgram(7));
  std::vector<std::string> env = environment();
  env.push_back("TALVIK_DRIVE_D=" + dir_.path("c/ra"));
  const auto format = [](std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return std::string(text);
  };
  const std::time_t before = std::time(nullptr);
  const Outcome o = runBridge({"index", "-x"}, env);
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(exitStatus(o), 7) << o.err;
  const std::string output = "COM \xB3 index -x";
  const std::string log = dir_.read("state/talvik/ramsg.log");
  const std::size_t timeEnd = log.find('\n');
  ASSERT_NE(timeEnd, std::string::npos) << log;
  std::set<std::string> times;
  for (std::time_t t = before; t <= after; ++t) times.insert("ramsg run at " + format(t));
  EXPECT_THAT(times, ::testing::Contains(log.substr(0, timeEnd)));
  EXPECT_EQ(masked(log.substr(timeEnd + 1)),
            "board: RA=C:\\RA on C: " + dir_.path("c") + "\n"
            "command line: " TALVIK_RAMSG " index -x\n"
            "drive: C: " + dir_.path("c") + "\n"
            "drive: D: " + dir_.path("c/ra") + "\n"
            "drive: Y: the bridge's own scratch drive\n"
            "ramsg: C:\\RA\\RAMSG.COM -> " + dir_.path("c/ra/Ramsg.Com") + "\n"
            "end: errorlevel 7\n"
            "output, " + std::to_string(output.size()) + " bytes:\n" + output + "\n"
            "checksum: <checksum>\n");
}

TEST(BridgeLog, GoesUnderTheHomeWhenXdgStateHomeIsUnsetOrNotAbsolute) {
  struct Case {
    const char* name;
    std::string entry;  // XDG_STATE_HOME's; empty: none
    std::string log;
    std::vector<std::string> madeFolders;  // by the bridge, 0700
  };
  const Case cases[] = {
      {"absolute", "XDG_STATE_HOME=@/state", "state/talvik/ramsg.log", {"state", "state/talvik"}},
      {"unset", "", "home/.local/state/talvik/ramsg.log",
       {"home/.local", "home/.local/state", "home/.local/state/talvik"}},
      {"relative", "XDG_STATE_HOME=state", "home/.local/state/talvik/ramsg.log",
       {"home/.local", "home/.local/state", "home/.local/state/talvik"}},
      {"empty", "XDG_STATE_HOME=", "home/.local/state/talvik/ramsg.log",
       {"home/.local", "home/.local/state", "home/.local/state/talvik"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir_.write("c/ra/ramsg.com", "stand-in");
    std::string entry = c.entry;
    if (const std::size_t at = entry.find('@'); at != std::string::npos) {
      entry.replace(at, 1, board.dir_.path());
    }
    board.dir_.write("fakebin/dosbox", kQuickDosbox);
    ::chmod(board.dir_.path("fakebin/dosbox").c_str(), 0755);
    std::vector<std::string> env = withEntry(board.environment(), "XDG_STATE_HOME", entry);
    env = withEntry(env, "PATH", "PATH=" + board.dir_.path("fakebin"));
    const Outcome o = board.runBridge({"index"}, env);
    EXPECT_EQ(exitStatus(o), 4) << o.err;
    EXPECT_EQ(o.err, "");
    ASSERT_TRUE(board.dir_.exists(c.log));
    EXPECT_EQ(masked(board.dir_.read(c.log)), quickEntry(board, "index"));
    for (const std::string& folder : c.madeFolders) EXPECT_EQ(modeOf(board.dir_.path(folder)), "700") << folder;
    // A relative value is not taken from the current directory either.
    EXPECT_TRUE(fs::is_empty(board.dir_.path("work")));
  }
}

TEST(BridgeLog, ALogThatCannotBeWrittenIsSaidAndLeavesTheRunsOutcome) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    std::vector<std::string> unset;
    std::string said;
  };
  const Case cases[] = {
      {"the log's folder a link",
       [](const TempDir& dir) {
         dir.makeDirectory("state");
         dir.makeDirectory("elsewhere");
         fs::create_directory_symlink("../elsewhere", dir.path("state/talvik"));
       },
       {}, "state/talvik is not a folder (a link is not followed)"},
      {"the log a link",
       [](const TempDir& dir) {
         dir.write("elsewhere/ramsg.log", "the sysop's own\n");
         dir.makeDirectory("state/talvik");
         fs::create_symlink("../../elsewhere/ramsg.log", dir.path("state/talvik/ramsg.log"));
       },
       {}, "ramsg.log is a symbolic link, which is not followed"},
      {"the log's folder writable by others",
       [](const TempDir& dir) {
         dir.makeDirectory("state/talvik");
         ::chmod(dir.path("state/talvik").c_str(), 0777);
       },
       {}, "the folder is not this user's alone"},
      {"no home to log in", [](const TempDir&) {}, {"XDG_STATE_HOME", "HOME"},
       "neither XDG_STATE_HOME nor HOME is an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir_.write("c/ra/ramsg.com", "stand-in");
    c.make(board.dir_);
    const auto elsewhere = board.dir_.exists("elsewhere") ? treeOf(board.dir_.path("elsewhere"))
                                                          : std::map<std::string, std::string>{};
    board.dir_.write("fakebin/dosbox", kQuickDosbox);
    ::chmod(board.dir_.path("fakebin/dosbox").c_str(), 0755);
    std::vector<std::string> env = withEntry(board.environment(), "PATH", "PATH=" + board.dir_.path("fakebin"));
    for (const std::string& name : c.unset) env = withEntry(env, name, "");
    const Outcome o = board.runBridge({"index"}, env);
    EXPECT_EQ(exitStatus(o), 4);
    EXPECT_EQ(o.out, kOutputLikeTheLog);
    EXPECT_NE(o.err.find("ramsg: this run is not in the log: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    if (board.dir_.exists("elsewhere")) {
      EXPECT_EQ(treeOf(board.dir_.path("elsewhere")), elsewhere);
    }
    EXPECT_TRUE(fs::is_empty(board.dir_.path("tmp")));
  }
}

TEST(BridgeLog, NoRunLeavesALogTooLargeForTheNextToAddTo) {
  constexpr std::size_t kLargestRead = 4 * 1024 * 1024;
  // An entry as the log holds it, with `outputSize` bytes of output.
  const auto entryWithOutput = [](std::size_t outputSize) {
    return "ramsg run at noon\nend: errorlevel 0\noutput, " + std::to_string(outputSize) +
           " bytes:\n" + std::string(outputSize, 'x') + "\n";
  };
  struct Case {
    const char* name;
    std::function<void(Board&, const std::vector<std::string>&)> before;
  };
  const Case cases[] = {
      {"arguments as long as the system takes, each byte a control",
       [](Board& board, const std::vector<std::string>& env) {
         const Outcome o = board.runBridge(std::vector<std::string>(11, std::string(100000, '\x01')), env);
         EXPECT_EQ(exitStatus(o), 125);
         EXPECT_NE(o.err.find("characters long, more than the 125 that DOS passes"), std::string::npos) << o.err;
         EXPECT_EQ(o.err.find("not in the log"), std::string::npos) << o.err;
         const std::string log = board.dir_.read("state/talvik/ramsg.log");
         EXPECT_NE(log.find(" more bytes left out)\n"), std::string::npos);
       }},
      {"a log just short of the most that is read",
       [&](Board& board, const std::vector<std::string>&) {
         std::string log;
         while (log.size() + entryWithOutput(1000000).size() <= kLargestRead - 100) {
           log += entryWithOutput(1000000);
         }
         log += entryWithOutput(kLargestRead - 100 - log.size() - entryWithOutput(0).size());
         board.dir_.write("state/talvik/ramsg.log", log);
         ::chmod(board.dir_.path("state/talvik").c_str(), 0700);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir_.write("c/ra/ramsg.com", "stand-in");
    board.dir_.write("fakebin/dosbox", kQuickDosbox);
    ::chmod(board.dir_.path("fakebin/dosbox").c_str(), 0755);
    const std::vector<std::string> env =
        withEntry(board.environment(), "PATH", "PATH=" + board.dir_.path("fakebin"));
    c.before(board, env);
    for (const char* argument : {"first", "second"}) {
      const Outcome o = board.runBridge({argument}, env);
      EXPECT_EQ(exitStatus(o), 4);
      EXPECT_EQ(o.err, "");
    }
    const std::string log = masked(board.dir_.read("state/talvik/ramsg.log"));
    EXPECT_LE(log.size(), kLargestRead);
    EXPECT_TRUE(log.ends_with(quickEntry(board, "first") + quickEntry(board, "second")));
  }
}

// talvik-check's lines in `env`.
std::vector<std::string> checkLines(const Board& board, const std::vector<std::string>& env) {
  const Outcome check = run(board.dir_, {std::string(TALVIK_BUILD_DIR) + "/talvik-check"}, env,
                            board.dir_.path("work"));
  std::vector<std::string> lines;
  std::istringstream stream(check.out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST_F(Bridge, TalvikCheckShowsTheLastRunOfThisBoard) {
  dir_.write("c/ra/ramsg.com", "stand-in");
  dir_.write("d/bbs/ramsg.com", "stand-in");
  dir_.write("fakebin/dosbox", kQuickDosbox);
  ::chmod(dir_.path("fakebin/dosbox").c_str(), 0755);
  const std::vector<std::string> ours = withEntry(environment(), "PATH", "PATH=" + dir_.path("fakebin"));
  std::vector<std::string> theirs = withEntry(ours, "RA", "RA=D:\\BBS");
  theirs.push_back("TALVIK_DRIVE_D=" + dir_.path("d"));
  ASSERT_EQ(exitStatus(runBridge({"first"}, ours)), 4);
  ASSERT_EQ(exitStatus(runBridge({"second"}, theirs)), 4);
  const std::string log = dir_.path("state/talvik/ramsg.log");

  // Its fields, then RAMSG's output a line each, shown as the
  // installation's bytes are (B3h is a box line).
  const std::vector<std::string> lines = checkLines(*this, ours);
  for (const std::string& line : std::vector<std::string>{
           "bridge log: " + log + ", the last run for this board:", "  board: RA=C:\\RA on C: " + dir_.path("c"),
           std::string("  command line: " TALVIK_RAMSG " first"), "  drive: C: " + dir_.path("c"),
           "  ramsg: C:\\RA\\RAMSG.COM -> " + dir_.path("c/ra/ramsg.com"), std::string("  end: errorlevel 4"),
           "  output, " + std::to_string(std::strlen(kOutputLikeTheLog)) + " bytes:",
           std::string("  | ramsg run at noon"), std::string("  | output, 3 bytes:"), std::string("  | \u2502")}) {
    EXPECT_THAT(lines, ::testing::Contains(line));
  }
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr(" second"))));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("checksum"))));

  EXPECT_THAT(checkLines(*this, theirs), ::testing::Contains("  command line: " TALVIK_RAMSG " second"));
  // The same RA on a drive of another folder is another board.
  const std::vector<std::string> none =
      withEntry(ours, "TALVIK_DRIVE_C", "TALVIK_DRIVE_C=" + dir_.path("d"));
  EXPECT_THAT(checkLines(*this, none),
              ::testing::Contains("bridge log: " + log + " holds no run for this board (RA=C:\\RA on C: " +
                                  dir_.path("d") + ")"));
}

// An entry as the bridge wrote them before it named the board and added a
// checksum.
std::string oldEntry(const std::string& drive, const std::string& argument) {
  return "ramsg run at 2026-12-01 10:00:00 +0100\n"
         "command line: /usr/lib/talvik/bin/ramsg " + argument + "\n"
         "drive: C: " + drive + "\n"
         "drive: Y: the bridge's own scratch drive\n"
         "ramsg: C:\\RA\\RAMSG.COM -> " + drive + "/ra/ramsg.com\n"
         "end: errorlevel 0\n"
         "output, 6 bytes:\nbefore\n";
}

TEST_F(Bridge, EntriesFromBeforeTheBoardWasLoggedAreKeptAndShownForTheBoardTheyName) {
  dir_.write("c/ra/ramsg.com", "stand-in");
  const std::string old = oldEntry(dir_.path("c"), "ours") + oldEntry(dir_.path("elsewhere"), "theirs");
  dir_.write("state/talvik/ramsg.log", old);
  ::chmod(dir_.path("state/talvik").c_str(), 0700);
  const std::vector<std::string> lines = checkLines(*this, environment());
  EXPECT_THAT(lines, ::testing::Contains("  command line: /usr/lib/talvik/bin/ramsg ours"));
  EXPECT_THAT(lines, ::testing::Contains("  | before"));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("theirs"))));

  ASSERT_EQ(exitStatus(runBridgeWithDosbox(kQuickDosbox, {"new"})), 4);
  const std::string log = dir_.read("state/talvik/ramsg.log");
  EXPECT_TRUE(log.starts_with(old)) << log;
  EXPECT_EQ(masked(log.substr(std::min(old.size(), log.size()))), quickEntry(*this, "new"));
}

TEST_F(Bridge, DamagedBytesInTheLogCostOnlyThemselves) {
  dir_.write("c/ra/ramsg.com", "stand-in");
  ASSERT_EQ(exitStatus(runBridgeWithDosbox(kQuickDosbox, {"first"})), 4);
  ASSERT_EQ(exitStatus(runBridgeWithDosbox(kQuickDosbox, {"second"})), 4);
  const std::string whole = dir_.read("state/talvik/ramsg.log");
  // The first entry ends with its checksum line (its output holds lines
  // that look like an entry's).
  const std::size_t split = whole.find('\n', whole.find("\nchecksum: ") + 1) + 1;
  ASSERT_GT(split, 0u);
  const std::string first = whole.substr(0, split);
  const std::string second = whole.substr(split);
  ASSERT_TRUE(second.find(" second\n") != std::string::npos && first.find(" first\n") != std::string::npos);
  // What a failing disk or an editor leaves: bytes of no entry, one of which
  // begins like one; an entry with one byte changed; one cut short.
  const std::string garbage = std::string("\0\xFF junk\n", 8) + "ramsg run at noon\noutput, 99 bytes:\nshort\n";
  std::string changed = first;
  changed[changed.find(" first\n") + 3] = 'x';
  const std::string cut = first.substr(0, first.size() - 12);
  struct Case {
    const char* name;
    std::string log;
    std::string kept;
    std::size_t damaged;
  };
  const Case cases[] = {
      {"bytes between two entries", first + garbage + second, first + second, garbage.size()},
      {"a byte of an entry changed", changed + second, second, changed.size()},
      {"an entry cut short", cut + second, second, cut.size()},
      {"bytes after the last entry", first + second + garbage, first + second, garbage.size()},
  };
  const std::string path = dir_.path("state/talvik/ramsg.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("state/talvik/ramsg.log", c.log);
    const std::vector<std::string> lines = checkLines(*this, environment());
    EXPECT_THAT(lines, ::testing::Contains("bridge log: " + path + ": " + std::to_string(c.damaged) +
                                           " damaged bytes left out, the whole entries around them kept"));
    EXPECT_THAT(lines, ::testing::Contains("bridge log: " + path + ", the last run for this board:"));
    EXPECT_THAT(lines, ::testing::Contains("  command line: " TALVIK_RAMSG " second"));
    // The next run keeps every whole entry and drops the rest.
    ASSERT_EQ(exitStatus(runBridgeWithDosbox(kQuickDosbox, {"third"})), 4);
    const std::string log = dir_.read("state/talvik/ramsg.log");
    EXPECT_TRUE(log.starts_with(c.kept)) << log;
    EXPECT_EQ(masked(log.substr(std::min(c.kept.size(), log.size()))), quickEntry(*this, "third"));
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
