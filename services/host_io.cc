#include "services/host_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvik {
namespace {

// open() is variadic; the table wants a fixed signature.
int hostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// Constant-initialised, so the signal path can use it at any moment.
HostIo g_hostIo = {hostOpen, ::pread, ::pwrite, ::fdatasync, ::close};

}  // namespace

HostIo& hostIo() { return g_hostIo; }

namespace {

bool facts(int directory, const char* path, int flags, HostFileFacts& out) {
  struct statx info {};
  if (::statx(directory, path, flags, STATX_TYPE | STATX_INO | STATX_SIZE, &info) != 0) {
    return false;
  }
  out.directory = S_ISDIR(info.stx_mode);
  out.regular = S_ISREG(info.stx_mode);
  out.device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  out.inode = info.stx_ino;
  out.size = static_cast<std::int64_t>(info.stx_size);
  return true;
}

}  // namespace

bool factsOfName(const char* path, bool followLinks, HostFileFacts& out) {
  return facts(AT_FDCWD, path, followLinks ? 0 : AT_SYMLINK_NOFOLLOW, out);
}

bool factsOfDescriptor(int fd, HostFileFacts& out) {
  return facts(fd, "", AT_EMPTY_PATH, out);
}

}  // namespace talvik
