#include "check/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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

HostEntry hostEntry(const std::string& path) {
  HostEntry entry;
  entry.exists = factsOfName(path.c_str(), true, entry.facts);
  if (entry.exists) return entry;
  entry.error = errno;
  HostFileFacts link;
  entry.dangling = entry.error == ENOENT && factsOfName(path.c_str(), false, link);
  return entry;
}

Permissions permissionsOf(const std::string& path) {
  // The effective ids, as an opening uses them; root passes as it would there.
  return {accessRefusal(path.c_str(), true, false), accessRefusal(path.c_str(), false, true)};
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string currentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "?";
}

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
  // Non-blocking, so that a lease held by another program is not broken
  // (and no FIFO put in its place can hang the check).
  const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  do {
    fd_ = ::open(path.c_str(), flags | O_NOATIME);
    // O_NOATIME is only for the file's owner.
    if (fd_ < 0 && errno == EPERM) fd_ = ::open(path.c_str(), flags);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  HostFileFacts facts;
  if (!factsOfDescriptor(fd_, facts) || (!facts.regular && !facts.deviceFile)) {
    error_ = facts.directory ? EISDIR : EINVAL;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_ = facts.size;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

ssize_t ReadOnlyFile::readAt(std::uint8_t* buffer, std::size_t count, std::int64_t offset) const {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd_, buffer + got, count - got, static_cast<off_t>(offset) +
                                                                   static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The same question the tool asks before it uses a file; asking takes no lock.
bool ReadOnlyFile::lockedAgainst(bool writing) const { return lockedByAnother(fd_, writing); }

}  // namespace talvik::check
