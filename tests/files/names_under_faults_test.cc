// DOS names resolved on a failing host and on a busy one: a listing or a
// lookup that fails with an I/O error (a failing disk, a network share that
// drops), and a file renamed to another spelling by another program between
// the listing and the opening. None may pass for a missing name: no report
// of a missing path or file for a disk error, no confirmed undelete passed
// over, no file created beside the real one. The failing and the slow calls
// are made by strace on the real program.

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/processes.h"
#include "tests/support/pty_session.h"
#include "tests/support/strace_runs.h"
#include "tests/support/tree_snapshot.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The installation with every name on disk in lower case, as an old disk
// copied to Linux has them, so that each DOS name is found by listing its
// folder.
void lowerCaseNames(Installation& inst) {
  fs::rename(inst.dir().path("c/ra/CONFIG.RA"), inst.dir().path("c/ra/config.ra"));
  fs::rename(inst.headerPath(), inst.dir().path("c/ra/msgbase/msghdr.bbs"));
}

// Every listing of the installation's folder fails: nothing may be created
// there, and the run must not say the configuration is missing while it is
// on disk. Each folder of the way, in turn.
TEST(NamesOnAFailingHost, AFolderWhoseListingFailsGetsNoFileBesideTheRealOne) {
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
TEST(NamesOnAFailingHost, AFailedListingLeavesTheInstallationUsable) {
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

// A name lookup that fails with an I/O error, at the start or after a y.
// That is no sign that the name is missing, nor that another program took
// the file away: the run must report the failure (every undelete confirmed
// before it is on disk), not pass over the confirmed header in silence, nor
// say the path is not found.
TEST(NamesOnAFailingHost, ALookupThatFailsIsReportedNotTakenAsMissing) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  struct Lookup {
    const char* what;
    const char* name;  // as the log quotes the path's end
    int occurrence;
    bool afterAnswer;
    // A stray file of another spelling beside the folder C:\RA\MSGBASE
    // ("msgbase" on disk) keeps every resolution listing c/ra rather than
    // reusing an earlier match.
    bool strayBesideMsgbase;
    // The base folder's name in CONFIG.RA, where it is spelt as on disk.
    const char* baseField = nullptr;
  };
  // The folders here are found by their case, so the undelete walks them
  // again, and a lookup on the way fails as one at the start does.
  const Lookup lookups[] = {
      {"the drive's folder, at the start", "/c\"", 1, false, false},
      {"the drive's folder, at the undelete", "/c\"", 1, true, false},
      // Its lookup as spelt is also the check that it is the one scanned.
      {"the header file, checked at the undelete to be the one scanned", "/MSGHDR.BBS\"", 1,
       true, false},
      {"a listed folder, at the start", "/c/ra/msgbase\"", 1, false, true},
      {"a listed folder, at the undelete", "/c/ra/msgbase\"", 1, true, true},
      // Where every part is spelt as on disk, the name kept from before the
      // question is that lookup alone.
      {"the header file, looked up as kept from before the question", "/MSGHDR.BBS\"", 1, true,
       false, "C:\\ra\\msgbase"},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.what);
    Installation inst;
    inst.writeHeaders({kLiveHeader, kDeletedHeader});
    if (lookup.strayBesideMsgbase) inst.dir().write("c/ra/MsgBase", "");
    if (lookup.baseField != nullptr) inst.writeConfig(lookup.baseField);
    const std::string before = inst.headerBytes();

    const std::string log = readAndStatxLog(inst);
    const int call = statxNumber(log, lookup.name, lookup.occurrence, lookup.afterAnswer);
    ASSERT_GT(call, 0) << "no such statx:\n" << log;

    const std::string output = rerunWithStatxFailing(inst, before, call);
    EXPECT_TRUE(std::regex_search(output, anyReport())) << output;
    EXPECT_EQ(output.find("Path not found"), std::string::npos) << output;
    EXPECT_EQ(output.find("No messages undeleted"), std::string::npos) << output;
    EXPECT_EQ(inst.utilityLog(), "");
    EXPECT_EQ(inst.headerBytes(), before);
  }
}

std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Whether some process below `parent` holds a descriptor on `path`.
bool holdsDescriptorOn(pid_t parent, const std::string& path) {
  for (pid_t child : childrenOf(parent)) {
    std::error_code ignored;
    for (const fs::directory_entry& fd :
         fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", ignored)) {
      if (fs::read_symlink(fd.path(), ignored) == path) return true;
    }
  }
  return false;
}

// The header file, "msghdr.bbs" on disk, is renamed to "MSGHDR.BBS" by
// another program after the tool listed its folder and before it opened
// the name it found there (the closing of the listing is held up). The
// name is no longer there, but the file is: the tool must neither create
// an empty "msghdr.bbs" beside it nor end as if the base held nothing
// deleted.
TEST(NamesOnABusyHost, AFileRenamedWhileItsFolderIsListedIsNotCreatedAnew) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  const std::string folder = inst.dir().path("c/ra/msgbase");
  fs::rename(inst.headerPath(), folder + "/msghdr.bbs");
  const std::string before = demo::readFile(folder + "/msghdr.bbs");

  PtySession s(underStrace(answeringIntoFile(inst, "n"),
                           {"-f", "-qq", "-o", "/dev/null", "-P", folder, "-e", "trace=close",
                            "-e", "inject=close:delay_enter=5000000:when=1"}));
  // The listing's descriptor stays open while its closing is held up.
  ASSERT_TRUE(eventually([&] { return holdsDescriptorOn(s.pid(), folder); }, 20s));
  std::this_thread::sleep_for(300ms);  // the listing itself is long done
  fs::rename(folder + "/msghdr.bbs", folder + "/MSGHDR.BBS");
  ASSERT_TRUE(holdsDescriptorOn(s.pid(), folder)) << "the rename came after the opening";
  EXPECT_EQ(s.waitExit(30s), 0);

  const std::string output = demo::readFile(inst.dir().path("output"));
  EXPECT_EQ(entriesOf(folder), std::set<std::string>{"MSGHDR.BBS"});
  EXPECT_EQ(demo::readFile(folder + "/MSGHDR.BBS"), before);
  EXPECT_TRUE(output.find("Undelete ?") != std::string::npos || std::regex_search(output, anyReport()))
      << output;
}

}  // namespace
}  // namespace talvik::test
