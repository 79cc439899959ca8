// The build's warning policy: a user's build (any build type, a package
// build) never fails on a warning; TALVIK_WERROR=ON, as the test command
// has it, makes every warning an error.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/temp_dir.h"

namespace talvik::test {
namespace {

// The compile command of tool/main.cc in a tree configured with `options`.
std::string mainCompileCommand(const std::string& options) {
  TempDir tree;
  const std::string command = "cmake -S " TALVIK_SOURCE_DIR " -B " + tree.path() +
                              " -DTALVIK_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON " +
                              options + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "cannot configure: " << command;
    return {};
  }
  const std::string commands = demo::readFile(tree.path("compile_commands.json"));
  const std::size_t file = commands.find("tool/main.cc\"");
  const std::size_t start = commands.rfind("\"command\"", file);
  if (file == std::string::npos || start == std::string::npos) {
    ADD_FAILURE() << "no compile command for tool/main.cc";
    return {};
  }
  return commands.substr(start, file - start);
}

// -Werror itself, not -Werror=something that the caller's flags may bring.
bool makesEveryWarningAnError(const std::string& command) {
  for (std::size_t at = command.find("-Werror"); at != std::string::npos;
       at = command.find("-Werror", at + 1)) {
    const std::size_t next = at + 7;
    if (next == command.size() || command[next] == ' ' || command[next] == '"') return true;
  }
  return false;
}

TEST(BuildOptions, WarningsAreErrorsOnlyWhenAskedFor) {
  struct Case {
    const char* options;
    bool werror;
  };
  const Case cases[] = {
      {"-DCMAKE_BUILD_TYPE=Release", false},
      {"-DCMAKE_BUILD_TYPE=None", false},  // as a Debian package build configures it
      {"", false},
      {"-DCMAKE_BUILD_TYPE=Release -DTALVIK_WERROR=ON", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string command = mainCompileCommand(c.options);
    EXPECT_NE(command.find("-Wall"), std::string::npos) << command;
    EXPECT_EQ(makesEveryWarningAnError(command), c.werror) << command;
  }
}

}  // namespace
}  // namespace talvik::test
