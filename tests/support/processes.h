// Other processes as /proc shows them: their state and their children.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace talvik::test {

/// The state letter of /proc/PID/stat: R, S, T (stopped), Z, ...; '?' when
/// the process does not exist.
char processState(pid_t pid);

/// Gone, or a zombie no one has reaped yet.
bool processEnded(pid_t pid);

/// The system call `pid` is in, from /proc/PID/syscall: its number and
/// its first arguments; nothing when it is in none or cannot be looked at.
struct PendingCall {
  long number = -1;
  std::vector<unsigned long long> arguments;
};
std::optional<PendingCall> pendingCall(pid_t pid);

/// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent);

/// Polls `done` every few milliseconds until it holds or `timeout` passes;
/// its last result.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace talvik::test
