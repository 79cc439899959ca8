/*
 * Starts a program with fork and execve, collects both output streams through pipes and then waits
 * for its exit status. The parent gives up its write ends right after the fork, since otherwise
 * the pipes would never report their end. A child that cannot be set up leaves with 126, one whose
 * execve fails with 127, and both reach the caller as ordinary exit statuses.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/c_strings.h"
#include "tests/support/fault_process.h"

namespace talvik::test {
namespace {

// Both pipes drained together, so that neither can fill and stall the
// child; until `timeout` at the most, where it is not 0.
void drain(int outFd, int errFd, ProgramResult& result, std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int open = 2;
  while (open > 0) {
    int wait = -1;
    if (timeout.count() > 0) {
      // Rounded up, so that a last fraction of a millisecond does not become a poll of 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      wait = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, 2, wait);
    if (ready == 0) return;
    if (ready < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up too, since bytes may still be waiting behind it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop while the
        // other is drained.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProgramResult runProgram(const ProgramRun& run) {
  ProgramResult result;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  // Built before the fork, so that the child needs no allocation.
  std::vector<char*> argv = cStrings(run.argv);
  std::vector<char*> envp = cStrings(run.env);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int input = ::open(run.stdinFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) ::_exit(126);
    ::dup2(input, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
  } else {
    // Draining comes before waiting: a child stuck on a full pipe would never exit.
    drain(out[0], err[0], result, run.outputTimeout);
    const int status = waitForChild(pid);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  }
  ::close(out[0]);
  ::close(err[0]);
  return result;
}

std::vector<std::string> asUnprivileged(std::vector<std::string> argv) {
  // Only root can change its user, so for others the command stays unchanged.
  if (::geteuid() != 0) return argv;
  std::vector<std::string> dropped = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                      "--clear-groups", "--"};
  dropped.insert(dropped.end(), argv.begin(), argv.end());
  return dropped;
}

}  // namespace talvik::test
