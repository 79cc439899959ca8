// make_demo, the generator of the demo installation: the folders it makes,
// and a clear message and a failed run where it cannot make them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace talvik::test {
namespace {

// What a whole demo holds, looked at from outside.
void expectWholeDemo(const TempDir& dir, const std::string& root) {
  for (const char* file : {"/c/ra/config.ra", "/c/ra/msgbase/msghdr.bbs", "/c/ra/msgbase/msgidx.bbs",
                           "/c/ra/msgbase/msgtoidx.bbs", "/c/ra/msgbase/msginfo.bbs",
                           "/c/ra/msgbase/msgtxt.bbs", "/bin/ramsg"}) {
    EXPECT_TRUE(dir.exists(root + file)) << file;
  }
  EXPECT_EQ(::access(dir.path(root + "/bin/ramsg").c_str(), X_OK), 0);
}

TEST(MakeDemo, MakesTheDemoInANewFolderOrAgainInItsOwn) {
  TempDir dir;
  const std::string root = dir.path("demo");
  for (const char* run : {"into a folder not there yet", "again over the same demo"}) {
    SCOPED_TRACE(run);
    const ProgramResult made = runProgram({TALVIK_MAKE_DEMO, root});
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_EQ(made.err, "");
    expectWholeDemo(dir, "demo");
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

}  // namespace
}  // namespace talvik::test
