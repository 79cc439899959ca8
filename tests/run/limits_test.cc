// Limits and signals from outside: a file-size limit is a full disk, an
// address-space limit is a lack of memory, a stack used up still leaves the
// terminal as found, any signal that ends the run leaves the terminal as
// found, and ".." never leads out of a drive.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "services/console/console.h"
#include "core/errors.h"
#include "files/dos_names.h"
#include "services/run/fatal_error.h"
#include "services/run/startup.h"
#include "services/run/termination.h"
#include "tests/support/fault_process.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"
#include "tool/scan.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALVIK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVIK_TEST_ASAN 1
#endif
#endif
#ifndef TALVIK_TEST_ASAN
#define TALVIK_TEST_ASAN 0
#endif

// Set, every allocation of the test program fails from then on: memory
// used up at a chosen point. AddressSanitizer keeps its own allocator.
static volatile bool g_allocationsFail = false;

#if !TALVIK_TEST_ASAN
// Out of line, as the library's is: the compiler must not pair its malloc
// with the library's delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (!g_allocationsFail) {
    if (void* bytes = std::malloc(size == 0 ? 1 : size)) return bytes;
  }
  throw std::bad_alloc();
}
#endif

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrlimit = "/usr/bin/prlimit";
constexpr const char* kOverflowChild = "TALVIK_TEST_OVERFLOW_CHILD";
constexpr const char* kMemoryGoneChild = "TALVIK_TEST_MEMORY_GONE_CHILD";

// The test binary started again under a terminal takes the console, says
// so, waits for a key and then uses up its stack. It runs inside
// RUN_ALL_TESTS, when every static object of the program is built.
[[gnu::noinline]] int deeper(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (std::getenv(kOverflowChild) == nullptr) return 0;  // never, in the child
  return deeper(depth + 1) + frame[0];
}

class OverflowChild : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv(kOverflowChild) == nullptr) return;
    startRun();
    openConsole();
    setColours(7, 0);
    clearScreen();
    writeLine(" overflowing");
    while (pollKey().empty()) awaitKey();
    std::_Exit(deeper(0));
  }
};

[[maybe_unused]] ::testing::Environment* const kChild =
    ::testing::AddGlobalTestEnvironment(new OverflowChild);

// The test binary started again under a terminal takes the console as a run
// does, shows a line, and then, with no memory left at all, ends the run
// ("end") or reports memory run out ("report"). Exceptions must reach the
// run's own handler, not the test framework's.
class MemoryGoneChild : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* ending = std::getenv(kMemoryGoneChild);
    if (ending == nullptr) return;
    takeOverUnhandledFailures();
    startRun();
    openConsole();
    consoleReady();
    setColours(7, 0);
    clearScreen();
    writeLine(" ending");
    pollKey();  // shows the screen; no key is waited for
    g_allocationsFail = true;
    if (std::string_view(ending) == "report") fatalError(err::OutOfMemory);
    endRun();
  }
};

[[maybe_unused]] ::testing::Environment* const kMemoryChild =
    ::testing::AddGlobalTestEnvironment(new MemoryGoneChild);

std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Options that run the tool of `inst` under `limit` ("--as=N", "--stack=N"),
// answering y from a file; output to the terminal or to `out`.
PtyOptions limitedTool(Installation& inst, const std::string& limit, bool terminal) {
  PtyOptions options = inst.toolOptionsAnswering("y");
  if (!terminal) {
    options.stdoutToPty = false;
    options.stdoutFile = inst.dir().path("out");
  }
  options.argv.insert(options.argv.begin(), {kPrlimit, limit, "--"});
  return options;
}

struct LimitedRun {
  std::optional<int> status;  // 128 + signal when killed
  std::string output;         // standard output, when it went to a file
  std::string screen;
};

LimitedRun runLimited(Installation& inst, const std::string& limit, bool terminal) {
  PtySession s(limitedTool(inst, limit, terminal));
  LimitedRun run;
  run.status = s.waitExit(30s);
  if (!terminal) run.output = inst.dir().read("out");
  run.screen = s.screenText();
  if (terminal && run.status) {
    SCOPED_TRACE(limit);
    EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
  }
  return run;
}

std::string asLimit(std::size_t bytes) { return "--as=" + std::to_string(bytes); }

constexpr int kLoaderFailed = 127;

// The lowest address-space limit under which the program gets to main: the
// dynamic loader fails below it.
std::size_t lowestLimitThatLoads(Installation& inst) {
  std::size_t fails = 1 << 20;  // 1 MiB: no C++ program loads in that
  std::size_t loads = 256 << 20;
  while (loads - fails > 4096) {
    const std::size_t middle = (fails + loads) / 2 / 4096 * 4096;
    const LimitedRun run = runLimited(inst, asLimit(middle), false);
    (run.status == kLoaderFailed ? fails : loads) = middle;
  }
  return loads;
}

// Whether the output ends with the report of memory run out in the run.
bool endsWithMemoryReport(const std::string& output) {
  static const std::regex kReport(
      "\r\n(Out of memory|Out of string space) in module TALVIK   at address "
      "[0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  const std::size_t tail = std::min<std::size_t>(output.size(), 80);
  return std::regex_search(output.substr(output.size() - tail), kReport);
}

TEST(AddressSpaceLimit, EveryLimitEndsWithAReportOrTheRunNeverACrash) {
  if (TALVIK_TEST_ASAN) GTEST_SKIP() << "AddressSanitizer needs terabytes of address space";
  if (::access(kPrlimit, X_OK) != 0) GTEST_SKIP() << "needs prlimit (util-linux)";
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  const std::size_t lowest = lowestLimitThatLoads(inst);
  // Around the first allocations: every page at first, then wider steps.
  std::vector<std::size_t> limits;
  for (std::size_t at = lowest - 32 * 1024; at < lowest + 512 * 1024; at += 4096) {
    limits.push_back(at);
  }
  for (std::size_t at = lowest + 512 * 1024; at < lowest + (4 << 20); at += 32 * 1024) {
    limits.push_back(at);
  }
  int startUp = 0;
  int midRun = 0;
  int whole = 0;
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "output to the terminal" : "output to a file");
    for (const std::size_t limit : limits) {
      SCOPED_TRACE("address space " + std::to_string(limit) + " bytes");
      inst.writeHeaders({kLiveHeader, kDeletedHeader});
      const LimitedRun run = runLimited(inst, asLimit(limit), terminal);
      ASSERT_TRUE(run.status.has_value()) << "still running";
      ASSERT_TRUE(*run.status == 0 || *run.status == kLoaderFailed)
          << "status " << *run.status << ", output " << testing::PrintToString(run.output)
          << ", screen:\n" << run.screen;
      if (terminal) continue;
      if (*run.status == kLoaderFailed) {
        EXPECT_EQ(run.output, "");
      } else if (run.output == "\r\nOut of memory\r\n") {
        ++startUp;
      } else if (endsWithMemoryReport(run.output)) {
        ++midRun;
      } else {
        EXPECT_NE(run.output.find(" Version 1.0\r\n"), std::string::npos)
            << "neither a report nor a whole run: " << testing::PrintToString(run.output);
        ++whole;
      }
    }
  }
  std::cout << "address-space limits from " << lowest << " bytes: " << startUp
            << " start-up reports, " << midRun << " reports in the run, " << whole
            << " whole runs" << std::endl;
  // The table reached into the first allocations and out of them.
  EXPECT_GT(startUp, 0);
  EXPECT_GT(whole, 0);
}

struct ScreenRun {
  std::optional<int> status;
  bool startUpFailure = false;  // "Out of memory" on the screen
  bool inRunModes = false;      // the cursor had been hidden for the run
};

// The closing block alone (any command-line text) on a terminal of `rows`
// by `cols` under an address-space limit; the terminal checked as found.
ScreenRun runOnScreen(Installation& inst, std::size_t limit, int rows, int cols) {
  PtyOptions options = limitedTool(inst, asLimit(limit), true);
  options.argv.push_back("closing-only");
  options.rows = rows;
  options.cols = cols;
  PtySession s(options);
  ScreenRun run;
  run.status = s.waitExit(60s);
  if (!run.status) return run;
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes(), rows));
  run.startUpFailure = s.screenText().find("Out of memory") != std::string::npos;
  run.inRunModes = s.rawOutput().find("\x1b[?25l") != std::string::npos;
  return run;
}

TEST(AddressSpaceLimit, NoRoomForAHugeScreenIsTheStartUpMessageWithTheTerminalAsFound) {
  if (TALVIK_TEST_ASAN) GTEST_SKIP() << "AddressSanitizer needs terabytes of address space";
  if (::access(kPrlimit, X_OK) != 0) GTEST_SKIP() << "needs prlimit (util-linux)";
  Installation inst;
  // The lowest limit under which a run of the usual screen size gets past
  // its start.
  std::size_t fails = lowestLimitThatLoads(inst);
  std::size_t runs = fails + (64 << 20);
  while (runs - fails > 16 * 1024) {
    const std::size_t middle = (fails + runs) / 2 / 4096 * 4096;
    const ScreenRun run = runOnScreen(inst, middle, 25, 80);
    (run.status == 0 && !run.startUpFailure ? runs : fails) = middle;
  }
  // From there a screen of a million cells finds no room at first, once the
  // terminal is in the run's modes.
  bool failedInRunModes = false;
  bool ran = false;
  for (std::size_t limit = runs; limit < runs + (16 << 20) && !ran; limit += 64 * 1024) {
    SCOPED_TRACE("address space " + std::to_string(limit) + " bytes");
    const ScreenRun run = runOnScreen(inst, limit, 1000, 1000);
    ASSERT_TRUE(run.status.has_value());
    ASSERT_TRUE(*run.status == 0 || *run.status == kLoaderFailed) << "status " << *run.status;
    if (run.startUpFailure && run.inRunModes) failedInRunModes = true;
    ran = *run.status == 0 && !run.startUpFailure;
  }
  EXPECT_TRUE(failedInRunModes) << "no limit left room to start but none for the screen";
  EXPECT_TRUE(ran);
}

TEST(StackLimit, ATinyStackLeavesTheTerminalAsFoundWhateverHappens) {
  // AddressSanitizer reports the overflow itself, as it should, and its
  // frames are larger: the run would measure the sanitizer.
  if (TALVIK_TEST_ASAN) GTEST_SKIP() << "AddressSanitizer reports a stack overflow itself";
  if (::access(kPrlimit, X_OK) != 0) GTEST_SKIP() << "needs prlimit (util-linux)";
  for (const int kib : {16, 32, 64, 128}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB of stack");
    Installation inst;
    inst.writeHeaders({kDeletedHeader});
    PtySession s(limitedTool(inst, "--stack=" + std::to_string(kib * 1024), true));
    const std::optional<int> status = s.waitExit(30s);
    ASSERT_TRUE(status.has_value()) << s.screenText();
    // AddressSanitizer ends a stack overflow with its own report and status.
    if (!TALVIK_TEST_ASAN) {
      EXPECT_TRUE(*status == 0 || *status == 128 + SIGSEGV) << *status;
    }
    EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
  }
}

TEST(StackLimit, AStackUsedUpInTheRunsModesStillGivesTheTerminalBack) {
  // The crash handler needs a stack of its own: the run's is used up.
  if (TALVIK_TEST_ASAN) GTEST_SKIP() << "AddressSanitizer keeps the crash signals for its report";
  PtyOptions options;
  options.argv = {selfPath(), "--gtest_filter=StackLimit.*"};
  options.env = terminalEnvironment();
  options.env.push_back(std::string(kOverflowChild) + "=1");
  PtySession s(options);
  ASSERT_TRUE(s.waitForText(" overflowing")) << s.screenText();
  ASSERT_FALSE(s.cursorVisible());
  s.send("x");
  EXPECT_EQ(s.waitExit(30s), 128 + SIGSEGV);
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
}

TEST(MemoryGone, TheEndOfTheRunOrAReportStillLeavesTheTerminalAsFound) {
  // Giving the terminal back builds its bytes: with no memory left for
  // them, the terminal must still come back, whichever way the run ends.
  if (TALVIK_TEST_ASAN) GTEST_SKIP() << "AddressSanitizer keeps its own allocator";
  for (const std::string ending : {"end", "report"}) {
    SCOPED_TRACE(ending);
    PtyOptions options;
    options.argv = {selfPath(), "--gtest_filter=MemoryGone.*", "--gtest_catch_exceptions=0"};
    options.env = terminalEnvironment();
    options.env.push_back(std::string(kMemoryGoneChild) + "=" + ending);
    PtySession s(options);
    const bool reported = ending == "report";
    if (reported) {
      ASSERT_TRUE(s.waitForText("Hit any key to return to system", 30s)) << s.screenText();
      EXPECT_NE(s.screenText().find("\nOut of memory in module TALVIK   at address "),
                std::string::npos)
          << s.screenText();
    }
    ASSERT_EQ(reported ? pressUntilExit(s, "x") : s.waitExit(30s), 0) << s.screenText();
    ASSERT_NE(s.rawOutput().find("\x1b[?25l"), std::string::npos) << "never in the run's modes";
    EXPECT_EQ(s.rowText(1), " ending") << s.screenText();
    EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
  }
}

TEST(FileSizeLimit, IsReportedAsDiskFullWithNoPartialRecord) {
  TempDir dir;
  demo::HeaderFields deleted;
  deleted.from = "Bert Caller";
  deleted.attribute = 1;
  // A whole record, then a deleted one cut short: undeleting it would grow
  // the file past the limit.
  std::string bytes = demo::headerFileBytes({deleted, deleted}).substr(0, 187 + 100);
  dir.write("MSGHDR.BBS", bytes);
  const std::string headerPath = dir.path("MSGHDR.BBS");
  const int status = runInFaultChild(
      [&headerPath] {
        const rlimit limit{300, 300};
        setrlimit(RLIMIT_FSIZE, &limit);
        startRun();
        openConsole();
        scanAndUndelete(headerPath);
      },
      "yy", dir.path("out.txt"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
  EXPECT_NE(dir.read("out.txt").find("\r\nDisk full in module TALVIK   at address "),
            std::string::npos)
      << dir.read("out.txt");
  // The first undelete went through; of the cut-short record, only the
  // bytes it already had may have been rewritten, which changes at most its
  // attribute byte.
  bytes[24] = 0;
  std::string after = dir.read("MSGHDR.BBS");
  ASSERT_EQ(after.size(), bytes.size());
  after[187 + 24] = bytes[187 + 24];
  EXPECT_EQ(after, bytes);
}

// A terminal type whose reset of the pen is long, as some entries' are: the
// reset written on a signal must still reach the cursor and autowrap.
class LongResetTerminal : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string sgr0;
    for (int i = 0; i < 100; ++i) sgr0 += "\\E[0m";  // 400 bytes
    dir_.write("longreset.src", "longreset|a terminal with a long pen reset,\n\tsgr0=" + sgr0 +
                                    ",\n\tuse=xterm-256color,\n");
    const std::string command = "tic -x -o " + dir_.path("terminfo") + " " +
                                dir_.path("longreset.src") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  PtyOptions options(const Installation& inst) const {
    PtyOptions o = inst.toolOptions();
    o.env = withEntry(o.env, "TERM", "TERM=longreset");
    o.env.push_back("TERMINFO=" + dir_.path("terminfo"));
    return o;
  }

  TempDir dir_;
};

TEST_P(LongResetTerminal, EndingSignalLeavesTheTerminalAsFound) {
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  PtySession s(options(inst));
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  // The entry is the one in use: its reset paints every colour change.
  ASSERT_NE(s.rawOutput().find("\x1b[0m\x1b[0m\x1b[0m"), std::string::npos);
  ASSERT_FALSE(s.cursorVisible());
  ASSERT_FALSE(s.autowrap());

  kill(s.pid(), GetParam());
  EXPECT_EQ(s.waitExit(), 128 + GetParam());
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
}

INSTANTIATE_TEST_SUITE_P(Signals, LongResetTerminal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

// A value of /proc/PID/status in kB ("VmHWM:   1234 kB"); -1 when absent.
long statusKilobytes(pid_t pid, const std::string& field) {
  const std::string status = demo::readFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\n" + field + ":");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size() + 2));
}

TEST(WindowSize, AnAbsurdWindowIsTakenAsAtMostAThousandSquare) {
  // Too big for the emulator: the emulator stays small, the kernel reports
  // the window, and the question is looked for in the raw output.
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  PtyOptions options = inst.toolOptions();
  options.reportedRows = 30000;
  options.reportedCols = 30000;
  PtySession s(options);
  ASSERT_TRUE(s.waitFor(
      [](PtySession& p) { return p.rawOutput().find("  Undelete ?") != std::string::npos; },
      std::chrono::seconds(2)))
      << s.rawOutput().size() << " bytes so far";
  const long peak = statusKilobytes(s.pid(), "VmHWM");
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 64 * 1024) << "kB at its peak";
  // The screen is 1,000 rows: the view scrolls in rows 1 to 999.
  EXPECT_NE(s.rawOutput().find("\x1b[1;999r"), std::string::npos);
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
}

TEST(DriveRoot, HasNoParent) {
  TempDir dir;
  dir.makeDirectory("c/ra");
  dir.makeDirectory("outside");
  setenv("TALVIK_DRIVE_C", dir.path("c").c_str(), 1);
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"C:\\RA\\..\\RA\\X", true},
      {"C:\\RA\\.\\X", true},
      {"C:\\..\\outside\\X", false},
      {"C:\\RA\\..\\..\\outside\\X", false},
      {"C:..", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolvedName resolved = resolveDosName(c.name);
    EXPECT_EQ(resolved.status == ResolvedName::Status::Ok, c.found) << resolved.path;
  }
  unsetenv("TALVIK_DRIVE_C");
}

}  // namespace
}  // namespace talvik::test
