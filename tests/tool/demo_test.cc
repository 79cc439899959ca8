// make_demo, the generator of the demo installation: the folders it makes,
// and a clear message and a failed run where it cannot make them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace talvik::test {
namespace {

// What a whole demo holds, looked at from outside.
void expectWholeDemo(const TempDir& dir, const std::string& root) {
  // Each path begins with a slash and is added to `root`, itself a name below the temporary
  // folder: "demo" gives "demo/c/ra/config.ra".
  for (const char* file : {"/c/ra/config.ra", "/c/ra/msgbase/msghdr.bbs", "/c/ra/msgbase/msgidx.bbs",
                           "/c/ra/msgbase/msgtoidx.bbs", "/c/ra/msgbase/msginfo.bbs",
                           "/c/ra/msgbase/msgtxt.bbs", "/bin/ramsg"}) {
    EXPECT_TRUE(dir.exists(root + file)) << file;
  }
  // Being there is not enough for the utility, which must also be executable by the user who runs
  // the test.
  EXPECT_EQ(::access(dir.path(root + "/bin/ramsg").c_str(), X_OK), 0);
}

TEST(MakeDemo, MakesTheDemoInANewFolderOrAgainInItsOwn) {
  TempDir dir;
  const std::string root = dir.path("demo");
  // Nothing is cleared between the passes, so the second finds every folder and file in place and
  // must succeed just as quietly.
  for (const char* run : {"into a folder not there yet", "again over the same demo"}) {
    SCOPED_TRACE(run);
    const ProgramResult made = runProgram({TALVIK_MAKE_DEMO, root});
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_EQ(made.err, "");
    expectWholeDemo(dir, "demo");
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
    // Set where the obstacle is a permission: root may write in a folder of mode 0555, so the row
    // would not fail if the tests ran as root.
    bool unprivileged = false;
  };
  // The rows fail at different steps. In the last one a folder has the name config.ra, so the
  // folders can be had but the file cannot, and the message says "cannot write" instead of "cannot
  // make the folder".
  const Row rows[] = {
      {"its parent is not there", [](const TempDir&) {}, "no/such/demo",
       "make_demo: cannot make the folder @/no/such/demo: No such file or directory\n"},
      {"it is a file", [](const TempDir& d) { d.write("demo", "x"); }, "demo",
       "make_demo: cannot make the folder @/demo: something that is not a folder has that name\n"},
      {"a file where a folder of the tree goes", [](const TempDir& d) { d.write("demo/c", "x"); },
       "demo",
       "make_demo: cannot make the folder @/demo/c: "
       "something that is not a folder has that name\n"},
      {"a folder it may not write",
       [](const TempDir& d) {
         d.makeDirectory("locked");
         ::chmod(d.path("locked").c_str(), 0555);
       },
       "locked/demo", "make_demo: cannot make the folder @/locked/demo: Permission denied\n", true},
      {"a file of the tree it cannot write",
       [](const TempDir& d) { d.makeDirectory("demo/c/ra/config.ra"); }, "demo",
       "make_demo: cannot write @/demo/c/ra/config.ra\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);  // reachable by the unprivileged user
    // The obstacle has to be in place before the program starts, and each row gets a fresh folder,
    // so no row sees another's.
    row.prepare(dir);
    const std::vector<std::string> argv = {TALVIK_MAKE_DEMO, dir.path(row.root)};
    const ProgramResult made = runProgram(row.unprivileged ? asUnprivileged(argv) : argv);
    std::string error = row.error;
    // Every expected text must hold an "@": without one, find gives npos and replace throws
    // std::out_of_range.
    error.replace(error.find('@'), 1, dir.path());
    EXPECT_EQ(made.exitStatus, 1);
    EXPECT_EQ(made.err, error);
    EXPECT_EQ(made.out, "");
    // A failed run must leave no header file behind, even in the last row, where demo/c/ra is
    // there before the start.
    EXPECT_FALSE(dir.exists(std::string(row.root) + "/c/ra/msgbase/msghdr.bbs"));
  }
}

}  // namespace
}  // namespace talvik::test
