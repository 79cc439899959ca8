#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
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

// The children of the check, as /proc lists them: the ids of the first
// `most` into `out`; how many, or -1 where the list cannot be read.
// Async-signal-safe.
int childrenNow(pid_t* out, int most) noexcept {
  char path[64] = "/proc/self/task/";
  std::size_t at = std::strlen(path);
  char digits[16];
  std::size_t count = 0;
  for (auto id = static_cast<unsigned>(::getpid()); count == 0 || id > 0; id /= 10) {
    digits[count++] = static_cast<char>('0' + id % 10);
  }
  while (count > 0) path[at++] = digits[--count];
  std::memcpy(path + at, "/children", sizeof "/children");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char list[4096];
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, list + got, sizeof list - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == sizeof list) break;
  }
  ::close(fd);
  // Each id ends in a blank; one cut off at the buffer's end is left out.
  int found = 0;
  pid_t id = 0;
  for (std::size_t i = 0; i < got && found < most; ++i) {
    if (list[i] >= '0' && list[i] <= '9') {
      id = id * 10 + (list[i] - '0');
      continue;
    }
    if (id > 0) out[found++] = id;
    id = 0;
  }
  return found;
}

// Whether the check reaps the probe's orphans (PR_SET_CHILD_SUBREAPER): a
// program that left the probe's group and session, and whose parent has
// ended, is then the check's child. Only where the check had no child
// before the probe (a program that ran it may have left it some): then
// every child it has is the probe or came from it.
volatile std::sig_atomic_t g_reapingOrphans = 0;

// Async-signal-safe: kills and reaps what the probe left running, down to
// the last: each round ends the children there are, and their own
// children are the next round's.
void endWhatTheProbeLeft() noexcept {
  if (g_reapingOrphans == 0) return;
  for (int round = 0; round < 1000; ++round) {
    pid_t children[512];
    const int count = childrenNow(children, static_cast<int>(std::size(children)));
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) ::kill(children[i], SIGKILL);
    for (int i = 0; i < count; ++i) {
      while (::waitpid(children[i], nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

class OrphansReaped {
 public:
  OrphansReaped() {
    pid_t any[1];
    if (childrenNow(any, 1) == 0 && ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {
      g_reapingOrphans = 1;
    }
  }
  ~OrphansReaped() {
    if (g_reapingOrphans == 0) return;
    g_reapingOrphans = 0;
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  OrphansReaped(const OrphansReaped&) = delete;
  OrphansReaped& operator=(const OrphansReaped&) = delete;
};

void endProbeAndRaise(int signalNumber) {
  if (g_probeGroup > 0) ::kill(-static_cast<pid_t>(g_probeGroup), SIGKILL);
  endWhatTheProbeLeft();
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
    // A session of its own, which has no terminal: nothing the probe
    // does reaches the sysop's, nor reads from it.
    // A closed pipe ends the probe as it ends any program: only the check
    // itself ignores it.
    ::posix_spawnattr_setflags(&attributes_,
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t byDefault;
    ::sigemptyset(&byDefault);
    ::sigaddset(&byDefault, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes_, &byDefault);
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

namespace {

// Why another user could change `facts`'s file or folder: not this user's
// nor root's, or writable by everyone (a folder only with the sticky bit,
// which keeps others from renaming what is not theirs). Empty: no one.
std::string othersMayChangeFacts(const struct stat& facts, bool folder) {
  if (facts.st_uid != ::geteuid() && facts.st_uid != 0) {
    return "belongs to user " + std::to_string(facts.st_uid);
  }
  if ((facts.st_mode & S_IWOTH) != 0 && !(folder && (facts.st_mode & S_ISVTX) != 0)) {
    return "is writable by everyone";
  }
  return {};
}

// The folders on the way to `path`, from the root, and the file itself.
std::string othersMayChangeOnTheWay(const std::string& path) {
  for (std::size_t slash = 0; slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat facts {};
    if (::stat(folder.c_str(), &facts) != 0) continue;
    if (std::string why = othersMayChangeFacts(facts, true); !why.empty()) {
      return "its folder " + folder + " " + why;
    }
  }
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return {};
  const std::string why = othersMayChangeFacts(facts, false);
  return why.empty() ? why : "it " + why;
}

}  // namespace

std::string othersMayChange(const std::string& path) {
  // The way it was found, and the way its links lead.
  const std::optional<std::string> found = fullPath(path);
  if (found) {
    if (std::string why = othersMayChangeOnTheWay(*found); !why.empty()) return why;
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  const std::string resolved = real;
  std::free(real);
  return othersMayChangeOnTheWay(resolved);
}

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

  const OrphansReaped orphans;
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
  endWhatTheProbeLeft();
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
