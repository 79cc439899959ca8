// The noted lines written on POSIX. A write is made with every signal but a
// crash held back, so that an ending signal never comes between a write and
// the note of how far it went; only the wait for room lets one in. So that
// no write can wait itself, a pipe or a terminal is opened again without
// blocking, a description of the tool's own; a file's writes wait for no
// reader. Where a pipe or a terminal cannot be opened again, each write
// waits for room first and signals are let in throughout.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "core/whole_io.h"
#include "services/run/noted_lines.h"

namespace talvik {
namespace {

constexpr long long kNoDeadline = -1;

// Standard error opened again without blocking, where it is a pipe or a
// terminal; -1 where it is neither (a file does not make a write wait) or
// cannot be opened again. A pseudo-terminal's master side opened again is
// a new terminal, not the same one.
int openStandardError() noexcept {
  struct stat facts {};
  termios modes {};
  unsigned number = 0;
  if (::fstat(STDERR_FILENO, &facts) != 0) return -1;
  if (!S_ISFIFO(facts.st_mode) && ::tcgetattr(STDERR_FILENO, &modes) != 0) return -1;
  if (!S_ISFIFO(facts.st_mode) && ::ioctl(STDERR_FILENO, TIOCGPTN, &number) == 0) return -1;
  int fd = -1;
  do {
    fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Every signal but a crash held back while the object lives, where `hold`
// says so; the signals let in before, either way.
class Held {
 public:
  explicit Held(bool hold) noexcept : held_(hold) {
    sigset_t all;
    sigfillset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, s);
    sigprocmask(SIG_BLOCK, held_ ? &all : nullptr, &previous_);
  }
  ~Held() {
    if (held_) sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  /// The signals as they were let in before.
  const sigset_t& previous() const { return previous_; }

 private:
  bool held_;
  sigset_t previous_;
};

enum class Room { Ready, Never };

// Waits until `fd` takes bytes, letting in the signals of `open` meanwhile;
// Never where the deadline passes first or the descriptor can take none.
// Past the deadline it still looks once without waiting: a command that
// used up the grace time must not cost the lines that fit at once.
Room waitForRoom(int fd, long long deadline, const sigset_t& open) noexcept {
  for (;;) {
    timespec left{};
    if (deadline != kNoDeadline) {
      const long long millis = std::max(0LL, deadline - monotonicMillis());
      left.tv_sec = static_cast<time_t>(millis / 1000);
      left.tv_nsec = static_cast<long>(millis % 1000) * 1000000;
    }
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::ppoll(&p, 1, deadline == kNoDeadline ? nullptr : &left, &open);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLNVAL) != 0) return Room::Never;
    // An error or a hang-up shows in the write.
    return Room::Ready;
  }
}

// Writes `bytes` at once as far as `fd` takes them; how many, or -1 when it
// takes none now (and may later), or -2 when it never will.
ssize_t writeNow(int fd, std::string_view bytes) noexcept {
  for (;;) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) return n;
    if (n == 0) return -2;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
  }
}

// Writes the kept lines, the lost-line note and `last`, with signals held
// but for the waits, until the deadline.
void writeAll(std::string_view last, long long deadline) noexcept {
  const int own = openStandardError();
  // Standard error itself may make a write wait, but for a file's: signals
  // are then let in throughout, and a write comes only once there is room.
  const int fd = own >= 0 ? own : STDERR_FILENO;
  struct stat facts {};
  const bool file = own < 0 && ::fstat(STDERR_FILENO, &facts) == 0 && S_ISREG(facts.st_mode);
  Held held(own >= 0 || file);
  std::size_t lastDone = 0;
  for (;;) {
    const Unwritten lines = unwrittenLines(PIPE_BUF);
    const std::string_view lost = lostLine();
    std::string_view bytes = !lines.bytes.empty() ? lines.bytes
                             : !lost.empty()      ? lost
                                                  : last.substr(lastDone);
    if (bytes.empty()) break;
    if (own < 0 && waitForRoom(fd, deadline, held.previous()) == Room::Never) break;
    ssize_t n = writeNow(fd, bytes);
    // A pipe takes a few lines at once or none of them: where they do not
    // fit, the first line may still.
    const std::size_t first = bytes.find('\n') + 1;
    if (n == -1 && first != 0 && first < bytes.size()) {
      bytes = bytes.substr(0, first);
      n = writeNow(fd, bytes);
    }
    if (n == -2) break;
    if (n > 0) {
      const auto count = static_cast<std::size_t>(n);
      if (!lines.bytes.empty()) {
        markWritten(lines, count);
      } else if (!lost.empty()) {
        // A part of it is as good as none: it goes out whole or not again.
        markLostLineWritten();
      } else {
        lastDone += count;
      }
      continue;
    }
    // Past the deadline what takes nothing at once is left.
    if (deadline != kNoDeadline && monotonicMillis() >= deadline) break;
    if (waitForRoom(fd, deadline, held.previous()) == Room::Never) break;
  }
  if (own >= 0) ::close(own);
}

}  // namespace

void writeNotedLines() { writeAll({}, kNoDeadline); }

void writeNotedLinesFromSignal(std::string_view last, long long deadline) noexcept {
  writeAll(last, deadline);
}

}  // namespace talvik
