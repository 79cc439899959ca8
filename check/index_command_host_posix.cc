#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "index_command_host.h"
#include "process/program_search.h"

namespace talvik::check {
namespace {

constexpr std::chrono::seconds kProbeTime{5};
// Two short lines are the answer; anything much longer is not one.
constexpr std::size_t kProbeOutputLimit = 4096;

// The environment as the shell that runs "ramsg index" passes it on: one
// entry for each name, the last one's.
std::vector<std::string> asTheShellPassesIt(const std::vector<std::string>& environment) {
  std::vector<std::string> passed;
  std::set<std::string> names;
  for (auto entry = environment.rbegin(); entry != environment.rend(); ++entry) {
    const std::size_t equals = entry->find('=');
    if (equals == std::string::npos || !names.insert(entry->substr(0, equals)).second) continue;
    passed.insert(passed.begin(), *entry);
  }
  return passed;
}

// The signals that end the check, which end the probe first.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The probe's process group, for a signal that ends the check meanwhile:
// nothing of the probe may outlive it.
volatile std::sig_atomic_t g_probeGroup = 0;

void endProbeAndRaise(int signalNumber) {
  if (g_probeGroup > 0) ::kill(-static_cast<pid_t>(g_probeGroup), SIGKILL);
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

// While the probe runs: the signals that end the check end the probe
// first (one ignored from the start stays ignored), and a child's end is
// kept for waitid even where the check was started with SIGCHLD ignored.
class ProbeSignals {
 public:
  ProbeSignals() {
    struct sigaction childDefault {};
    childDefault.sa_handler = SIG_DFL;
    ::sigemptyset(&childDefault.sa_mask);
    ::sigaction(SIGCHLD, &childDefault, &oldChild_);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction ending {};
      ending.sa_handler = endProbeAndRaise;
      ::sigemptyset(&ending.sa_mask);
      ::sigaction(kEndingSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &ending, nullptr);
    }
  }
  ~ProbeSignals() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &old_[i], nullptr);
    }
    ::sigaction(SIGCHLD, &oldChild_, nullptr);
  }
  ProbeSignals(const ProbeSignals&) = delete;
  ProbeSignals& operator=(const ProbeSignals&) = delete;

 private:
  struct sigaction old_[std::size(kEndingSignals)] {};
  struct sigaction oldChild_ {};
};

class SpawnSetup {
 public:
  explicit SpawnSetup(int outputFd) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

enum class Ending { Exited, OutOfTime, TooMuch };

// Reads what the probe writes until it closes its output, the output
// grows past the limit or the time is up.
Ending readOutput(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Ending::OutOfTime;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return Ending::OutOfTime;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Ending::Exited;
    output.append(buffer, static_cast<std::size_t>(got));
    if (output.size() > kProbeOutputLimit) return Ending::TooMuch;
  }
}

// Waits for the probe to end without reaping it, so that its group's id
// stays its own until what is left of the group has been killed.
bool endedBy(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (info.si_pid == pid) return true;
    } else if (errno != EINTR) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string statusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

const char* const kIndexCommandArguments = " -c \"ramsg index\"";

bool interpreterRuns(const std::string& path) { return isExecutableFile(path); }

ProbeOutcome probeRamsg(const std::string& ramsg, const Interpreter&,
                        const std::vector<std::string>& environment) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return {std::nullopt, std::string("it could not be asked (") + std::strerror(errno) + ")"};
  }
  const std::vector<std::string> passed = asTheShellPassesIt(environment);
  std::vector<char*> envp;
  for (const std::string& entry : passed) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::string option(kRamsgProbeOption);
  char* argv[] = {const_cast<char*>(ramsg.c_str()), option.data(), nullptr};

  const ProbeSignals signals;
  const auto deadline = std::chrono::steady_clock::now() + kProbeTime;
  pid_t pid = -1;
  int spawned = 0;
  {
    // Held off until the group's id is kept for the handler; the probe
    // itself starts with no signal blocked.
    sigset_t ending, before;
    ::sigemptyset(&ending);
    for (const int signalNumber : kEndingSignals) ::sigaddset(&ending, signalNumber);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    const SpawnSetup setup(fds[1]);
    spawned = ::posix_spawn(&pid, ramsg.c_str(), setup.actions(), setup.attributes(), argv,
                            envp.data());
    if (spawned == 0) g_probeGroup = pid;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return {std::nullopt, std::string("it could not be started (") + std::strerror(spawned) + ")"};
  }
  std::string output;
  Ending ending = readOutput(fds[0], deadline, output);
  if (ending == Ending::Exited && !endedBy(pid, deadline)) ending = Ending::OutOfTime;
  // Whatever it started goes with it.
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_probeGroup = 0;
  ::close(fds[0]);

  if (ending == Ending::OutOfTime) {
    return {std::nullopt, "it did not end within " + std::to_string(kProbeTime.count()) +
                              " seconds of --talvik-probe and was stopped"};
  }
  if (ending == Ending::TooMuch) {
    return {std::nullopt, "it wrote more than an answer to --talvik-probe and was stopped"};
  }
  std::optional<RamsgProbeAnswer> answer = parseRamsgProbe(output);
  const int expected = answer && answer->ready ? 0 : 125;
  if (answer && WIFEXITED(status) && WEXITSTATUS(status) == expected) return {answer, {}};
  return {std::nullopt, "it gave no answer to --talvik-probe (" + statusText(status) + ")"};
}

}  // namespace talvik::check
