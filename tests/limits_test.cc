// Limits and signals from outside: a file-size limit is a full disk, any
// signal that ends the run leaves the terminal as found, and ".." never
// leads out of a drive.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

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
