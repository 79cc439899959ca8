#include "files/host_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace talvik {
namespace {

// open() is variadic; the table wants a fixed signature.
int hostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// Constant-initialised, so the signal path can use it at any moment.
HostIo g_hostIo = {hostOpen, ::pread, ::pwrite, ::fdatasync, ::close};

}  // namespace

HostIo& hostIo() { return g_hostIo; }

namespace {

// A placeholder that takes a descriptor's number and reads and writes
// nothing, where /dev/null cannot be had.
int placeholder() { return ::open("/", O_PATH | O_DIRECTORY); }

// /dev/null as it should be: a character device, not a file planted there.
int openNull(int flags) {
  const int fd = ::open("/dev/null", flags | O_NOCTTY);
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)) return fd;
  if (fd >= 0) ::close(fd);
  return placeholder();
}

bool facts(int directory, const char* path, int flags, HostFileFacts& out) {
  struct statx info {};
  if (::statx(directory, path, flags, STATX_TYPE | STATX_INO | STATX_SIZE, &info) != 0) {
    return false;
  }
  out.directory = S_ISDIR(info.stx_mode);
  out.regular = S_ISREG(info.stx_mode);
  out.deviceFile = S_ISCHR(info.stx_mode) || S_ISBLK(info.stx_mode);
  out.link = S_ISLNK(info.stx_mode);
  const auto known = [&info](std::uint64_t attribute) {
    return (info.stx_attributes_mask & attribute) != 0 && (info.stx_attributes & attribute) != 0;
  };
  out.appendOnly = known(STATX_ATTR_APPEND);
  out.immutable = known(STATX_ATTR_IMMUTABLE);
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

// The permission test answers for a read-only medium and an immutable file
// too. An append-only file refuses only an opening that may rewrite it,
// which every writing opening here is (none asks for O_APPEND); an
// append-only folder still takes new names.
int accessRefusal(const char* path, bool reading, bool writing) {
  const int mode = (reading ? R_OK : 0) | (writing ? W_OK : 0);
  if (::faccessat(AT_FDCWD, path, mode == 0 ? F_OK : mode, AT_EACCESS) != 0) return errno;
  HostFileFacts facts;
  if (writing && factsOfName(path, true, facts) && !facts.directory && facts.appendOnly) {
    return EPERM;
  }
  return 0;
}

// A write lock bars every access, a read lock writing. Nothing is locked
// by the test itself.
bool lockedByAnother(int fd, bool writing) {
  struct flock lock {};
  lock.l_type = writing ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file
  lock.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;  // no locks on this file system
  return lock.l_type != F_UNLCK;
}

int lockByte(int fd, std::int64_t offset, bool take) {
  struct flock lock {};
  lock.l_type = take ? F_WRLCK : F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  lock.l_pid = 0;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  return errno == EACCES ? EAGAIN : errno;
}

void claimStandardDescriptors() {
  // In order, so that each opening takes the lowest free number: the one
  // being claimed. Not close-on-exec: commands get them as theirs.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int got = openNull(fd == 0 ? O_RDONLY : O_WRONLY);
    if (got == fd) continue;
    if (got < 0 || ::dup2(got, fd) != fd) ::_exit(255);  // no safe way to go on
    ::close(got);
  }
}

void makeBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

int truncateFile(int fd, off_t length) { return ::ftruncate(fd, length) == 0 ? 0 : errno; }

int removeName(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

int listFolder(const std::string& path, const std::function<bool(std::string_view)>& entry) {
  DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
  if (dir == nullptr) return errno == 0 ? EIO : errno;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* found = ::readdir(dir);
    if (found == nullptr) {
      error = errno;
      break;
    }
    if (!entry(found->d_name)) break;
  }
  ::closedir(dir);
  return error;
}

std::optional<FolderState> folderState(const std::string& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.empty() ? "." : path.c_str(), 0,
              STATX_TYPE | STATX_INO | STATX_CTIME, &info) != 0 ||
      !S_ISDIR(info.stx_mode)) {
    return std::nullopt;
  }
  return FolderState{(static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor,
                     info.stx_ino, info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec};
}

std::optional<std::int64_t> nanosecondsSince(const FolderState& state) {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  return (now.tv_sec - state.seconds) * 1'000'000'000 + (now.tv_nsec - state.nanoseconds);
}

}  // namespace talvik
