// A host whose directory listing or name lookup fails with an I/O error
// (a failing disk, a network share that drops) while a DOS name is
// resolved. Such a failure says nothing about whether the name is there:
// it must never count as "no such file", so no file is created beside the
// real one and no confirmed undelete is silently passed over. The failing
// calls are made by strace's fault injection on the real program.

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/strace_runs.h"
#include "tests/support/tree_snapshot.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

// The installation with every name on disk in lower case, as an old disk
// copied to Linux has them, so that each DOS name is found by listing its
// folder.
void lowerCaseNames(Installation& inst) {
  namespace fs = std::filesystem;
  fs::rename(inst.dir().path("c/ra/CONFIG.RA"), inst.dir().path("c/ra/config.ra"));
  fs::rename(inst.headerPath(), inst.dir().path("c/ra/msgbase/msghdr.bbs"));
}

// Every listing of the installation's folder fails: nothing may be created
// there, and the run must not say the configuration is missing while it is
// on disk. Each folder of the way, in turn.
TEST(AttackNames, AFolderWhoseListingFailsGetsNoFileBesideTheRealOne) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  const char* folders[] = {"c/ra", "c/ra/msgbase"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    Installation inst;
    inst.writeHeaders({kLiveHeader, kDeletedHeader});
    lowerCaseNames(inst);
    const std::string before = demo::readFile(inst.dir().path("c/ra/msgbase/msghdr.bbs"));
    const TreeSnapshot drive = snapshotTree(inst.dir().path("c"));
    const std::string output =
        runAnswering(inst, "y", {"-f", "-qq", "-o", "/dev/null", "-P", inst.dir().path(folder),
                                 "-e", "trace=getdents64", "-e", "inject=getdents64:error=EIO"});
    EXPECT_EQ(treeDifferences(drive, snapshotTree(inst.dir().path("c"))), "");
    EXPECT_EQ(demo::readFile(inst.dir().path("c/ra/msgbase/msghdr.bbs")), before);
    EXPECT_TRUE(std::regex_search(output, anyReport())) << output;
    EXPECT_EQ(output.find("CONFIG.RA file missing."), std::string::npos) << output;
    EXPECT_EQ(output.find("No messages undeleted"), std::string::npos) << output;
  }
}

// A second run after such a failure must still find the real configuration:
// the failure left no empty CONFIG.RA that now shadows config.ra.
TEST(AttackNames, AFailedListingLeavesTheInstallationUsable) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  lowerCaseNames(inst);
  runAnswering(inst, "n",
               {"-f", "-qq", "-o", "/dev/null", "-P", inst.dir().path("c/ra"), "-e",
                "trace=getdents64", "-e", "inject=getdents64:error=EIO"});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  s.send("n");
  EXPECT_TRUE(s.waitForText("No messages undeleted")) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);
}

// A name lookup after a y fails with an I/O error: the drive's folder, or
// the check that the header file is still the one scanned. That is no sign
// that another program took the file away: the run must report the
// failure (every undelete confirmed before it is on disk), not pass over
// the confirmed header in silence and go on as if nothing had been asked.
TEST(AttackNames, ALookupFailingAtTheUndeleteIsReportedNotPassedOver) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  struct Lookup {
    const char* what;
    const char* name;  // as the log quotes the path's end
    int occurrence;
  };
  const Lookup lookups[] = {
      {"the drive's folder", "/c\"", 1},
      {"the header file, checked to be the one scanned", "/MSGHDR.BBS\"", 2},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.what);
    Installation inst;
    inst.writeHeaders({kLiveHeader, kDeletedHeader});
    const std::string before = inst.headerBytes();

    const std::string log = readAndStatxLog(inst);
    const int call = statxNumber(log, lookup.name, lookup.occurrence, true);
    ASSERT_GT(call, 0) << "no such statx after the answer:\n" << log;

    const std::string output = rerunWithStatxFailing(inst, before, call);
    EXPECT_TRUE(std::regex_search(output, anyReport())) << output;
    EXPECT_EQ(output.find("No messages undeleted"), std::string::npos) << output;
    EXPECT_EQ(inst.utilityLog(), "");
    EXPECT_EQ(inst.headerBytes(), before);
  }
}

}  // namespace
}  // namespace talvik::test
