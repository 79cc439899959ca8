/*
 * Starts a program with posix_spawn and blocks until it ends, collecting its wait status and peak
 * memory. Descriptors and directory are set up as file actions, which the child performs in the
 * order they were added, before the program is executed. A launch needs at least one argv entry,
 * since the first is the program's path.
 */
#include "bench/child_process.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/c_strings.h"

namespace talvik::bench {
namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // A negative descriptor adds no action, so the child keeps what it inherits. The copy dup2 makes
  // lacks close-on-exec, so a source opened with O_CLOEXEC still reaches the program.
  void dup(int from, int to) {
    if (from >= 0) posix_spawn_file_actions_adddup2(&actions_, from, to);
  }
  void chdir(const std::string& directory) {
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildResult runChild(const ChildLaunch& launch) {
  FileActions actions;
  actions.dup(launch.stdinFd, 0);
  actions.dup(launch.stdoutFd, 1);
  actions.dup(launch.fd3, 3);
  actions.chdir(launch.cwd);
  std::vector<char*> argv = test::cStrings(launch.argv);
  std::vector<char*> env = test::cStrings(launch.env);
  pid_t pid = 0;
  // No PATH search takes place, and the error comes back as the return value, not in errno.
  const int error = ::posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), env.data());
  if (error != 0)
    throw std::runtime_error("cannot start " + launch.argv[0] + ": " + std::strerror(error));
  ChildResult result;
  struct rusage usage {};
  pid_t waited;
  // A signal can interrupt the wait; without the retry the child would be left unreaped.
  do {
    waited = ::wait4(pid, &result.status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) throw std::runtime_error("cannot wait for " + launch.argv[0]);
  result.maxRssKib = usage.ru_maxrss;
  return result;
}

bool exitedCleanly(const ChildResult& result) {
  // The exit code has meaning only after a normal exit, so a death by signal is ruled out first.
  return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
}

}  // namespace talvik::bench
