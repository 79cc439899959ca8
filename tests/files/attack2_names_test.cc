// Folder components found by listing, tried as a failing disk and as a
// busy folder would: a lookup of a listed candidate that fails, and a file
// renamed to another spelling between the listing and the opening. Neither
// may pass for a missing name: no report of a missing path for a disk
// error, no confirmed undelete passed over, no empty file beside the real
// one. The failing and the slow calls are made by strace on the real
// program.

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/processes.h"
#include "tests/support/pty_session.h"
#include "tests/support/strace_runs.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The folder C:\RA\MSGBASE is "msgbase" on disk, so it is found by listing
// c/ra; a stray file of another spelling beside it keeps every resolution
// listing the folder rather than reusing an earlier match.
TEST(Attack2Names, ALookupOfAListedFolderThatFailsIsReportedNotTakenAsMissing) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  struct Phase {
    const char* what;
    bool afterAnswer;
  };
  const Phase phases[] = {{"at the start", false}, {"at the undelete of a confirmed header", true}};
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    Installation inst;
    inst.writeHeaders({kLiveHeader, kDeletedHeader});
    inst.dir().write("c/ra/MsgBase", "");
    const std::string before = inst.headerBytes();

    const std::string log = readAndStatxLog(inst);
    const int call = statxNumber(log, "/c/ra/msgbase\"", 1, phase.afterAnswer);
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
TEST(Attack2Names, AFileRenamedWhileItsFolderIsListedIsNotCreatedAnew) {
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
