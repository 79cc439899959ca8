// The one PATH search that talvik-check and the bridge make, as the shell
// that runs "ramsg index" makes it.
#include "process/program_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Checks the PATH search against real files in temporary folders, and in the last test also
// against what installed shells run. The search reads process-wide state: the environment and, for
// an empty PATH entry, the working directory. Each test therefore changes that state only for a
// while, through scoped objects or by swapping environ by hand, and compares the returned path as
// text.
extern char** environ;

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace talvik {
namespace {

// Sets PATH, or removes it when given nullopt, for the life of the object; an empty string is a
// different case, a PATH that is set but empty.
class ScopedPath {
 public:
  explicit ScopedPath(const std::optional<std::string>& value) {
    // The old value is copied into a string because getenv's pointer may not outlast the setenv or
    // unsetenv below.
    if (const char* old = std::getenv("PATH")) old_ = old;
    if (value) {
      ::setenv("PATH", value->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  ~ScopedPath() {
    if (old_) ::setenv("PATH", old_->c_str(), 1);
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(ProgramSearch, TakesTheFirstFolderThatHoldsAProgramThatCanRun) {
  test::TempDir dir;
  dir.write("plain/prog", "data");  // not executable
  dir.makeDirectory("folder/prog");
  dir.write("runs/prog", "#!/bin/sh\n");
  dir.write("also/prog", "#!/bin/sh\n");
  dir.write("here/prog", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(dir.path("plain/prog").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.path("runs/prog").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.path("also/prog").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.path("here/prog").c_str(), 0700), 0);
  dir.makeDirectory("links");
  ASSERT_EQ(::symlink(dir.path("also/prog").c_str(), dir.path("links/prog").c_str()), 0);
  // Makes "./prog" name here/prog, which can run. Declared after dir, so it is destroyed before
  // the folder it points into.
  test::ScopedWorkingDirectory cwd(dir.path("here"));

  struct Case {
    const char* label;
    std::string path;
    std::optional<std::string> found;
  };
  const std::string plain = dir.path("plain"), folder = dir.path("folder"),
                    runs = dir.path("runs"), also = dir.path("also"), links = dir.path("links");
  // With plain::runs the entries are plain, an empty one and runs: plain/prog lacks the execute
  // bit, so the empty entry answers "./prog" before runs is reached.
  const Case cases[] = {
      {"a file without execute permission is passed by", plain + ":" + runs, runs + "/prog"},
      {"a folder of the program's name is passed by", folder + ":" + also, also + "/prog"},
      {"the first of two", also + ":" + runs, also + "/prog"},
      {"a trailing slash is not doubled", runs + "/", runs + "/prog"},
      {"a link to a program counts", links + ":" + runs, links + "/prog"},
      {"an empty entry is the current folder", plain + "::" + runs, "./prog"},
      {"a trailing colon is the current folder", plain + ":", "./prog"},
      {"PATH empty is the current folder", "", "./prog"},
      {"nowhere", plain + ":" + folder, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedPath path(c.path);
    EXPECT_EQ(findOnPath("prog"), c.found);
  }
}

// Without PATH the shell's own list is searched: a program in an sbin
// folder is found, as the shell would run it.
TEST(ProgramSearch, WithoutPathSearchesTheShellsDefault) {
  if (!isExecutableFile("/usr/sbin/ldconfig")) GTEST_SKIP() << "no /usr/sbin/ldconfig here";
  ScopedPath path(std::nullopt);
  const std::optional<std::string> found = findOnPath("ldconfig");
  ASSERT_TRUE(found);
  // Only the ending is compared, since the folder in front of /sbin may differ between systems.
  EXPECT_TRUE(found->ends_with("/sbin/ldconfig")) << *found;
  EXPECT_FALSE(findOnPath("talvik-no-such-program"));
}

// An environment that holds PATH twice: dash and bash both take the last
// entry, and so does the search, which is the one that names the ramsg
// that "ramsg index" then runs.
TEST(ProgramSearch, TakesTheLastOfTwoPathsAsTheShellsDo) {
  test::TempDir dir;
  for (const char* folder : {"first", "last"}) {
    // Each prog prints its own folder's name, so the output shows which PATH entry the shell used.
    dir.write(std::string(folder) + "/prog", std::string("#!/bin/sh\necho ") + folder + "\n");
    ASSERT_EQ(::chmod(dir.path(std::string(folder) + "/prog").c_str(), 0755), 0);
  }
  const std::vector<std::string> twice = {"PATH=" + dir.path("first"), "PATH=" + dir.path("last")};
  for (const char* shell : {"/bin/sh", "/bin/dash", "/bin/bash"}) {
    if (!isExecutableFile(shell)) continue;
    SCOPED_TRACE(shell);
    const test::ProgramResult ran = test::runProgram({shell, "-c", "prog"}, twice);
    EXPECT_EQ(ran.out, "last\n") << ran.err;
  }
  // Built by hand because setenv keeps a single value per name. The pointers refer into twice,
  // which must stay unchanged while environ uses them, and the list must end in a null pointer.
  std::vector<char*> entries;
  for (const std::string& entry : twice) entries.push_back(const_cast<char*>(entry.c_str()));
  entries.push_back(nullptr);
  char** const saved = environ;
  environ = entries.data();
  const std::optional<std::string> found = findOnPath("prog");
  // Put back before the checks, so that they already run with the real environment.
  environ = saved;
  EXPECT_EQ(found, dir.path("last") + "/prog");
  EXPECT_EQ(shellVariable(twice, "PATH"), dir.path("last"));
  // A longer name, a name without "=" and a name that merely ends in PATH must not match.
  EXPECT_EQ(shellVariable({"PATHS=x", "PATH", "XPATH=y"}, "PATH"), std::nullopt);
}

}  // namespace
}  // namespace talvik
