#include "check/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace talvik::check {

void keepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is taken, which is this one.
    [[maybe_unused]] const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
  }
}

bool isAbsoluteHostPath(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string currentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "?";
}

int openForReading(const std::string& path) {
  // Non-blocking, so that a lease held by another program is not broken
  // (and no FIFO put in its place can hang the check).
  const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  do {
    fd = hostIo().open(path.c_str(), flags | O_NOATIME, 0);
    // O_NOATIME is only for the file's owner.
    if (fd < 0 && errno == EPERM) fd = hostIo().open(path.c_str(), flags, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace talvik::check
