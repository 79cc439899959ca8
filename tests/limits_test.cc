// Limits and signals from outside: a file-size limit is a full disk, any
// signal that ends the run leaves the terminal as found, and ".." never
// leads out of a drive.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "services/console.h"
#include "services/dos_names.h"
#include "services/termination.h"
#include "tests/support/fault_process.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"
#include "tool/scan.h"

namespace talvik::test {
namespace {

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

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, LeavesTheTerminalAsFound) {
  Installation inst;
  demo::HeaderFields deleted;
  deleted.from = "Bert Caller";
  deleted.attribute = 1;
  inst.writeHeaders({deleted});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  ASSERT_FALSE(s.cursorVisible());

  kill(s.pid(), GetParam());
  EXPECT_EQ(s.waitExit(), 128 + GetParam());
  expectModesAsFound(s);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SIGUSR1, SIGALRM, SIGXCPU),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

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
  expectModesAsFound(s);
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
