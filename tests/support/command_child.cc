/*
 * Lets the test binary start itself again and, in that child, play a small run around a command.
 * runAroundCommand passes the command in an environment variable; playsRunAroundCommand must have
 * registered the same variable before the tests run. SetUp then plays the run and leaves through
 * endRun before any test starts. Without the variable it does nothing.
 */
#include "tests/support/command_child.h"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "services/process/command.h"
#include "services/console/console.h"
#include "services/run/startup.h"
#include "services/run/termination.h"

namespace talvik::test {
namespace {

void waitForKey() {
  while (pollKey().empty()) awaitKey();
}

class RunAroundCommand : public ::testing::Environment {
 public:
  explicit RunAroundCommand(const char* variable) : variable_(variable) {}

  void SetUp() override {
    const char* command = std::getenv(variable_);
    if (command == nullptr) return;
    startRun();
    openConsole();
    setColours(7, 0);
    clearScreen();
    writeLine(" before");
    waitForKey();
    runCommand(command);
    writeText(" after");
    waitForKey();
    endRun();
  }

 private:
  const char* variable_;
};

std::string selfPath() {
  char path[4096];
  // readlink writes no ending null, so the returned length bounds the string.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

bool playsRunAroundCommand(const char* variable) {
  return ::testing::AddGlobalTestEnvironment(new RunAroundCommand(variable)) != nullptr;
}

PtyOptions runAroundCommand(const char* variable, const std::string& gtestFilter,
                            const std::string& command, std::vector<std::string> env) {
  PtyOptions options;
  // The filter must match a test, since gtest sets up its environments only when there is one to
  // run.
  options.argv = {selfPath(), "--gtest_filter=" + gtestFilter};
  options.env = std::move(env);
  options.env.push_back(std::string(variable) + "=" + command);
  return options;
}

}  // namespace talvik::test
