// Folder components found by listing, tried as a failing disk and as a
// busy folder would: a lookup of a listed candidate that fails, and a file
// renamed to another spelling between the listing and the opening. Neither
// may pass for a missing name: no report of a missing path for a disk
// error, no confirmed undelete passed over, no empty file beside the real
// one. The failing and the slow calls are made by strace on the real
// program.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/processes.h"
#include "tests/support/pty_session.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kStrace[] = "/usr/bin/strace";
const std::regex kReport("[A-Za-z/ ]+ in module TALVIK   at address [0-9A-F]{4}:[0-9A-F]{4}");

bool straceWorks() {
  if (::access(kStrace, X_OK) != 0) return false;
  return std::system("/usr/bin/strace -o /dev/null /bin/true >/dev/null 2>&1") == 0;
}

constexpr char kNoStrace[] =
    "strace is missing or may not trace here (scripts/install-deps test installs it)";

PtyOptions underStrace(PtyOptions options, const std::vector<std::string>& straceArguments) {
  std::vector<std::string> argv = {kStrace};
  argv.insert(argv.end(), straceArguments.begin(), straceArguments.end());
  options.argv.insert(options.argv.begin(), argv.begin(), argv.end());
  std::string asan = "ASAN_OPTIONS=detect_leaks=0";  // the leak check needs ptrace
  for (const std::string& entry : options.env) {
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) asan = entry + ":detect_leaks=0";
  }
  options.env = withEntry(options.env, "ASAN_OPTIONS", asan);
  return options;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

PtyOptions answeringIntoFile(Installation& inst, const std::string& answers) {
  PtyOptions options = inst.toolOptionsAnswering(answers);
  options.stdoutToPty = false;
  options.stdoutFile = inst.dir().path("output");
  return options;
}

std::string runAnswering(Installation& inst, const std::string& answers,
                         const std::vector<std::string>& straceArguments) {
  PtySession s(underStrace(answeringIntoFile(inst, answers), straceArguments));
  EXPECT_EQ(s.waitExit(30s), 0);
  return fileText(inst.dir().path("output"));
}

// The number, among every statx call of a run, of the first one on the
// folder `name` (as the log quotes the path's end), after the answer was
// read when `afterAnswer`; 0 when there is none.
int firstLookupOf(const std::string& log, const std::string& name, bool afterAnswer) {
  std::istringstream in(log);
  int statx = 0;
  bool answered = false;
  for (std::string line; std::getline(in, line);) {
    const bool isStatx = line.find("statx(") != std::string::npos;
    if (isStatx) ++statx;
    if (line.find("read(0, \"y\"") != std::string::npos) answered = true;
    if ((answered || !afterAnswer) && isStatx && line.find(name) != std::string::npos) {
      return statx;
    }
  }
  return 0;
}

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

    const std::string log = inst.dir().path("calls.log");
    runAnswering(inst, "y", {"-qq", "-o", log, "-e", "trace=read,statx"});
    const int call = firstLookupOf(fileText(log), "/c/ra/msgbase\"", phase.afterAnswer);
    ASSERT_GT(call, 0) << "no such statx:\n" << fileText(log);
    inst.writeHeaderBytes(before);
    fs::remove(inst.dir().path("ramsg.log"));

    const std::string output =
        runAnswering(inst, "y", {"-qq", "-o", "/dev/null", "-e", "trace=statx", "-e",
                                 "inject=statx:error=EIO:when=" + std::to_string(call)});
    EXPECT_TRUE(std::regex_search(output, kReport)) << output;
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

  const std::string output = fileText(inst.dir().path("output"));
  EXPECT_EQ(entriesOf(folder), std::set<std::string>{"MSGHDR.BBS"});
  EXPECT_EQ(demo::readFile(folder + "/MSGHDR.BBS"), before);
  EXPECT_TRUE(output.find("Undelete ?") != std::string::npos || std::regex_search(output, kReport))
      << output;
}

}  // namespace
}  // namespace talvik::test
