// A host whose directory listing or name lookup fails with an I/O error
// (a failing disk, a network share that drops) while a DOS name is
// resolved. Such a failure says nothing about whether the name is there:
// it must never count as "no such file", so no file is created beside the
// real one and no confirmed undelete is silently passed over. The failing
// calls are made by strace's fault injection on the real program.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/installation.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/tree_snapshot.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

constexpr char kStrace[] = "/usr/bin/strace";
const std::regex kReport("[A-Za-z/ ]+ in module TALVIK   at address [0-9A-F]{4}:[0-9A-F]{4}");

bool straceWorks() {
  if (::access(kStrace, X_OK) != 0) return false;
  return std::system("/usr/bin/strace -o /dev/null /bin/true >/dev/null 2>&1") == 0;
}

constexpr char kNoStrace[] =
    "strace is missing or may not trace here (scripts/install-deps test installs it)";

// The installation with every name on disk in lower case, as an old disk
// copied to Linux has them, so that each DOS name is found by listing its
// folder.
void lowerCaseNames(Installation& inst) {
  namespace fs = std::filesystem;
  fs::rename(inst.dir().path("c/ra/CONFIG.RA"), inst.dir().path("c/ra/config.ra"));
  fs::rename(inst.headerPath(), inst.dir().path("c/ra/msgbase/msghdr.bbs"));
}

// `options` run under strace with `straceArguments` before the program.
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

// Runs the tool answering `answers` from a file, its output into a file,
// under strace with `straceArguments`; returns what it wrote.
std::string runAnswering(Installation& inst, const std::string& answers,
                         const std::vector<std::string>& straceArguments) {
  PtyOptions options = inst.toolOptionsAnswering(answers);
  options.stdoutToPty = false;
  options.stdoutFile = inst.dir().path("output");
  PtySession s(underStrace(options, straceArguments));
  EXPECT_EQ(s.waitExit(30s), 0);
  return fileText(inst.dir().path("output"));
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
    EXPECT_TRUE(std::regex_search(output, kReport)) << output;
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

// The number, among every statx call of a run, of the `occurrence`-th one
// after the answer was read whose line holds `name` (strace's log of
// "read,statx", one call a line); 0 when there is none.
int lookupAfterAnswer(const std::string& log, const std::string& name, int occurrence) {
  std::istringstream in(log);
  int statx = 0;
  bool answered = false;
  for (std::string line; std::getline(in, line);) {
    const bool isStatx = line.find("statx(") != std::string::npos;
    if (isStatx) ++statx;
    if (line.find("read(0, \"y\"") != std::string::npos) answered = true;
    if (answered && isStatx && line.find(name) != std::string::npos && --occurrence == 0) {
      return statx;
    }
  }
  return 0;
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

    const std::string log = inst.dir().path("calls.log");
    runAnswering(inst, "y", {"-qq", "-o", log, "-e", "trace=read,statx"});
    const int call = lookupAfterAnswer(fileText(log), lookup.name, lookup.occurrence);
    ASSERT_GT(call, 0) << "no such statx after the answer:\n" << fileText(log);
    inst.writeHeaderBytes(before);
    std::filesystem::remove(inst.dir().path("ramsg.log"));

    const std::string output =
        runAnswering(inst, "y", {"-qq", "-o", "/dev/null", "-e", "trace=statx", "-e",
                                 "inject=statx:error=EIO:when=" + std::to_string(call)});
    EXPECT_TRUE(std::regex_search(output, kReport)) << output;
    EXPECT_EQ(output.find("No messages undeleted"), std::string::npos) << output;
    EXPECT_EQ(inst.utilityLog(), "");
    EXPECT_EQ(inst.headerBytes(), before);
  }
}

}  // namespace
}  // namespace talvik::test
