#include "core/whole_io.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace talvik {
namespace {

// Blocks until `fd` is ready for `events`; false when it never can be.
bool waitReady(int fd, short events) noexcept {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (p.revents & POLLNVAL)) return false;
    // An error or hang-up shows in the call that is tried again.
    return true;
  }
}

bool momentarilyFull() noexcept { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

bool writeWhole(int fd, const char* bytes, std::size_t length) noexcept {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // However long the reader takes, what it was sent goes out whole.
    if (n < 0 && momentarilyFull() && waitReady(fd, POLLOUT)) continue;
    return false;
  }
  return true;
}

ssize_t readWaiting(int fd, void* bytes, std::size_t length) noexcept {
  for (;;) {
    const ssize_t n = ::read(fd, bytes, length);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // Non-blocking and empty is not the end: the bytes may still come.
    if (momentarilyFull() && waitReady(fd, POLLIN)) continue;
    return -1;
  }
}

long long monotonicMillis() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace talvik
