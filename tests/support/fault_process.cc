#include "tests/support/fault_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "tests/support/c_strings.h"

namespace talvik::test {
namespace {

// A pipe's read end that holds `answers`, the write end already closed, so
// that the reader sees the end of its input after the last answer. The
// answers must fit the pipe's buffer.
int answerPipe(const std::string& answers) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return -1;
  }
  const ssize_t written = ::write(ends[1], answers.data(), answers.size());
  EXPECT_EQ(written, static_cast<ssize_t>(answers.size())) << "answers do not fit the pipe";
  ::close(ends[1]);
  return ends[0];
}

// In the child, before exec or the body: only async-signal-safe calls.
void redirect(int input, const char* outputPath) {
  const int output = ::open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (input < 0 || output < 0 || nothing < 0) ::_exit(126);
  ::dup2(input, STDIN_FILENO);
  ::dup2(output, STDOUT_FILENO);
  ::dup2(nothing, STDERR_FILENO);
}

// Output still buffered in the test process would otherwise be written
// twice, once by the child into its output file.
void flushBeforeFork() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace

pid_t startFaultTool(const Installation& installation, const std::string& answers,
                     const std::string& outputPath) {
  const PtyOptions options = installation.toolOptions();
  std::vector<char*> argv = cStrings(options.argv);
  std::vector<char*> envp = cStrings(options.env);
  const int input = answerPipe(answers);
  // Emptied here, not in the child: a kill right after the fork must not
  // leave an earlier run's output to be read as this one's.
  [[maybe_unused]] const int emptied = ::truncate(outputPath.c_str(), 0);
  flushBeforeFork();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    redirect(input, outputPath.c_str());
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Also here, so that a signal sent to the group right after the fork
  // cannot miss the child.
  if (pid > 0) ::setpgid(pid, pid);
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  if (input >= 0) ::close(input);
  return pid;
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return -1;
    }
  }
  return status;
}

int runInFaultChild(const std::function<void()>& body, const std::string& answers,
                    const std::string& outputPath) {
  const int input = answerPipe(answers);
  flushBeforeFork();
  const pid_t pid = ::fork();
  if (pid == 0) {
    redirect(input, outputPath.c_str());
    body();
    ::_exit(kBodyReturned);
  }
  if (input >= 0) ::close(input);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return -1;
  }
  return waitForChild(pid);
}

void adoptOrphans() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    ADD_FAILURE() << "PR_SET_CHILD_SUBREAPER: " << std::strerror(errno);
  }
}

bool waitForOrphans(std::chrono::steady_clock::duration patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int status = 0;
    const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
    if (reaped > 0 || (reaped < 0 && errno == EINTR)) continue;
    if (reaped < 0) return errno == ECHILD;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string describeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::sigdescr_np(signal);
    return "killed by signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")";
  }
  return "wait status " + std::to_string(status);
}

}  // namespace talvik::test
