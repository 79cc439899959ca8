#include "host_file.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace talvik::check {

bool keepStandardDescriptors() {
  bool outputClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) outputClosed = true;
    // The lowest free descriptor is taken, which is this one.
    [[maybe_unused]] const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
  }
  return outputClosed;
}

std::optional<MediumRoom> roomOn(const std::string& path) {
  struct statvfs medium {};
  int result = -1;
  do {
    result = ::statvfs(path.c_str(), &medium);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::nullopt;
  // Root may take what is kept back for it, as its writes then do.
  const bool root = ::geteuid() == 0;
  MediumRoom room;
  room.unitBytes = medium.f_frsize != 0 ? medium.f_frsize : medium.f_bsize;
  room.freeUnits = root ? medium.f_bfree : medium.f_bavail;
  room.countsInodes = medium.f_files != 0;
  room.freeInodes = root ? medium.f_ffree : medium.f_favail;
  return room;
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
