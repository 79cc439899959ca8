// make_demo, the generator of the demo installation: the folders it makes,
// a clear message and a failed run where it cannot make them or where the
// folder holds anything already; and scripts/demo, the whole job on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fault_tmpfs.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace talvik::test {
namespace {

// What a whole demo holds, looked at from outside: the board's files and
// nothing of the tests' stand-in ramsg.
void expectWholeDemo(const TempDir& dir, const std::string& root) {
  for (const char* file : {"/c/ra/config.ra", "/c/ra/msgbase/msghdr.bbs", "/c/ra/msgbase/msgidx.bbs",
                           "/c/ra/msgbase/msgtoidx.bbs", "/c/ra/msgbase/msginfo.bbs",
                           "/c/ra/msgbase/msgtxt.bbs"}) {
    EXPECT_TRUE(dir.exists(root + file)) << file;
  }
  EXPECT_FALSE(dir.exists(root + "/bin"));
}

TEST(MakeDemo, MakesTheDemoInANewFolderOrAnEmptyOne) {
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "an empty folder" : "a folder not there yet");
    TempDir dir;
    if (made) dir.makeDirectory("demo");
    const ProgramResult run = runProgram({TALVIK_MAKE_DEMO, dir.path("demo")});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectWholeDemo(dir, "demo");
  }
}

// A board copied there, or a demo made before, is never written over:
// not one byte of the folder changes.
TEST(MakeDemo, RefusesAFolderThatHoldsAnything) {
  struct Row {
    const char* label;
    std::function<void(const TempDir&)> prepare;
  };
  const Row rows[] = {
      {"a demo made before",
       [](const TempDir& d) { ASSERT_EQ(runProgram({TALVIK_MAKE_DEMO, d.path("demo")}).exitStatus, 0); }},
      {"a board with lower-case names",
       [](const TempDir& d) {
         d.write("demo/c/ra/config.ra", "the sysop's own CONFIG.RA");
         d.write("demo/c/ra/msgbase/msghdr.bbs", "the sysop's own headers");
       }},
      {"a file where a folder of the tree goes", [](const TempDir& d) { d.write("demo/c", "x"); }},
      {"a folder where a file of the tree goes",
       [](const TempDir& d) { d.makeDirectory("demo/c/ra/config.ra"); }},
      {"a hidden file alone", [](const TempDir& d) { d.write("demo/.keep", ""); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    row.prepare(dir);
    const TreeSnapshot before = snapshotTree(dir.path());
    const ProgramResult made = runProgram({TALVIK_MAKE_DEMO, dir.path("demo")});
    EXPECT_EQ(made.exitStatus, 1);
    EXPECT_EQ(made.err, "make_demo: the folder " + dir.path("demo") +
                            " is not empty: the demo is made only in a new or empty folder, so that "
                            "nothing there is overwritten\n");
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(treeDifferences(before, snapshotTree(dir.path())), "");
  }
}

// An option or a missing argument makes no folder at all, not one named
// "--help" in the current folder.
TEST(MakeDemo, TakesOneFolderAndNoOptions) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string usage = "usage: make_demo DIRECTORY\n";
  // Asking for help succeeds, with the usage on standard output and status 0. The other rows are
  // misuse: the same text on standard error and status 2. An empty string counts as misuse too,
  // though it is one argument.
  const Row rows[] = {
      {{"--help"}, 0, usage, ""},
      {{"-x"}, 2, "", usage},
      {{""}, 2, "", usage},
      {{}, 2, "", usage},
      {{"a", "b"}, 2, "", usage},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "no argument" : row.args[0]);
    TempDir dir;
    std::vector<std::string> argv = {TALVIK_MAKE_DEMO};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // The program runs inside the temporary folder, so a folder made from a relative name such as
    // "a" or "-x" would show up in the tree below.
    const ProgramResult made = runProgram(argv, {}, dir.path());
    EXPECT_EQ(made.exitStatus, row.status);
    EXPECT_EQ(made.out, row.out);
    EXPECT_EQ(made.err, row.err);
    EXPECT_THAT(treeOf(dir.path()), ::testing::IsEmpty());
  }
}

TEST(MakeDemo, NamesAFolderItCannotMakeAndFails) {
  struct Row {
    const char* label;
    std::function<void(const TempDir&)> prepare;
    const char* root;   // below the temporary folder
    std::string error;  // "@" stands for the temporary folder
    bool unprivileged = false;
  };
  const Row rows[] = {
      {"its parent is not there", [](const TempDir&) {}, "no/such/demo",
       "make_demo: cannot make the folder @/no/such/demo: No such file or directory\n"},
      {"it is a file", [](const TempDir& d) { d.write("demo", "x"); }, "demo",
       "make_demo: cannot make the folder @/demo: something that is not a folder has that name\n"},
      {"a folder it may not write",
       [](const TempDir& d) {
         d.makeDirectory("locked");
         ::chmod(d.path("locked").c_str(), 0555);
       },
       "locked/demo", "make_demo: cannot make the folder @/locked/demo: Permission denied\n", true},
      {"a folder it may not look into",
       [](const TempDir& d) {
         d.makeDirectory("demo");
         ::chmod(d.path("demo").c_str(), 0333);
       },
       "demo", "make_demo: cannot look into the folder @/demo: Permission denied\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);  // reachable by the unprivileged user
    row.prepare(dir);
    const std::vector<std::string> argv = {TALVIK_MAKE_DEMO, dir.path(row.root)};
    const ProgramResult made = runProgram(row.unprivileged ? asUnprivileged(argv) : argv);
    std::string error = row.error;
    error.replace(error.find('@'), 1, dir.path());
    EXPECT_EQ(made.exitStatus, 1);
    EXPECT_EQ(made.err, error);
    EXPECT_EQ(made.out, "");
    EXPECT_FALSE(dir.exists(std::string(row.root) + "/c/ra/msgbase/msghdr.bbs"));
  }
}

// A device that runs full while the demo is written.
TEST(MakeDemo, NamesAFileItCannotWriteAndFails) {
  TempDir dir;
  dir.makeDirectory("full");
  FaultTmpfs device(dir.path("full"), 64 * 1024);
  if (!device.mounted()) GTEST_SKIP() << device.failure();
  ASSERT_GE(fillDevice(dir.path("full/filler")), 0);
  const ProgramResult made = runProgram({TALVIK_MAKE_DEMO, dir.path("full/demo")});
  EXPECT_EQ(made.exitStatus, 1);
  EXPECT_EQ(made.err, "make_demo: cannot write " + dir.path("full/demo/c/ra/config.ra") +
                          ": No space left on device\n");
  EXPECT_FALSE(dir.exists("full/demo/c/ra/msgbase/msghdr.bbs"));
}

// --- scripts/demo ---

// Without arguments the script shows the whole job: the check before,
// talvik (a Y, two Ns), the native "ramsg index", and the check after,
// which finds the index rebuilt.
TEST(DemoScript, EndsWithTalvikCheckSayingTheIndexAgrees) {
  PtyOptions options;
  options.argv = {"/bin/sh", TALVIK_SOURCE_DIR "/scripts/demo"};
  options.env = terminalEnvironment();
  options.env.push_back("TALVIK_DEMO_BUILD=" TALVIK_BUILD_DIR);
  options.cols = 200;
  PtySession demo(options);
  ASSERT_TRUE(demo.waitForText("Press Enter to run talvik", std::chrono::seconds(20))) << demo.screenText();
  demo.send("\r");
  for (const char* sender : {"Bert Caller", "Dirk Modem", "Frank Baud"}) {
    ASSERT_TRUE(demo.waitForText(sender)) << demo.screenText();
    ASSERT_TRUE(demo.waitForText("Undelete ?"));
    demo.send(std::string(sender) == "Bert Caller" ? "y" : "n");
  }
  EXPECT_EQ(demo.waitExit(std::chrono::seconds(20)), 0) << demo.screenText();
  const std::string& output = demo.rawOutput();
  const std::size_t after = output.find("== talvik-check, after talvik");
  ASSERT_NE(after, std::string::npos) << output;
  const std::string checked = output.substr(after);
  EXPECT_THAT(checked, ::testing::HasSubstr("totals: 6 headers, 2 deleted"));
  EXPECT_THAT(checked, ::testing::HasSubstr(
                           "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 6 headers"));
}

}  // namespace
}  // namespace talvik::test
