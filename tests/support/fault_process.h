// Child processes for the crash and device-fault tests: the real tool with
// its answers in a pipe and its output in a file, or a piece of the tool's
// logic run in a forked child the same way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/installation_fixture.h"

namespace talvik::test {

/// Starts the tool of `installation` in work/, as the leader of a process
/// group of its own. A signal to the group reaches a command the tool runs
/// only where the tool has a terminal: without one the command leads a group
/// of its own, and outlives a kill of the tool (see adoptOrphans). Standard
/// input is a pipe that holds `answers` and is then closed; standard output
/// goes to `outputPath`; standard error is dropped.
pid_t startFaultTool(const Installation& installation, const std::string& answers,
                     const std::string& outputPath);

/// Waits for the child and returns its wait status.
int waitForChild(pid_t pid);

/// Makes this process the parent of whatever a child started and left
/// behind when it died, so that waitForOrphans can wait for it too.
void adoptOrphans();

/// Reaps every child of this process as it ends; false if some are still
/// running after `patience`. Only for a process whose every child belongs
/// to the run being waited for.
bool waitForOrphans(std::chrono::steady_clock::duration patience);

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
