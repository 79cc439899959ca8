// Child processes for the crash and device-fault tests: the real tool with
// its answers in a pipe and its output in a file, or a piece of the tool's
// logic run in a forked child the same way.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "tests/support/installation_fixture.h"

namespace talvik::test {

/// Starts the tool of `installation` in work/, as the leader of a process
/// group of its own (so a signal to the group also reaches the commands it
/// runs). Standard input is a pipe that holds `answers` and is then closed;
/// standard output goes to `outputPath`; standard error is dropped.
pid_t startFaultTool(const Installation& installation, const std::string& answers,
                     const std::string& outputPath);

/// Waits for the child and returns its wait status.
int waitForChild(pid_t pid);

/// Exit status of a child whose `body` returned instead of ending the run.
inline constexpr int kBodyReturned = 97;

/// Runs `body` in a forked child with standard input from a pipe holding
/// `answers` and standard output going to `outputPath`; returns the wait
/// status. A body that returns ends the child with kBodyReturned.
int runInFaultChild(const std::function<void()>& body, const std::string& answers,
                    const std::string& outputPath);

/// "exit status N" or "killed by signal N (name)".
std::string describeWaitStatus(int status);

}  // namespace talvik::test
