#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "host_folder.h"

namespace talvik::index {
namespace {

std::int64_t nanoseconds(const statx_timestamp& at) {
  return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

FileStamp stampOf(int directory, const char* name, int flags) {
  FileStamp stamp;
  struct statx info {};
  if (::statx(directory, name, flags,
              STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME, &info) != 0) {
    if (errno != ENOENT) stamp.error = errno;
    return stamp;
  }
  stamp.type = S_ISREG(info.stx_mode)   ? FileStamp::Type::Regular
               : S_ISLNK(info.stx_mode) ? FileStamp::Type::Link
               : S_ISDIR(info.stx_mode) ? FileStamp::Type::Folder
                                        : FileStamp::Type::Other;
  stamp.device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  stamp.inode = info.stx_ino;
  stamp.size = static_cast<std::int64_t>(info.stx_size);
  stamp.modified = nanoseconds(info.stx_mtime);
  stamp.changed = nanoseconds(info.stx_ctime);
  return stamp;
}

}  // namespace

HostFolder::HostFolder(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) error_ = errno;
}

HostFolder::~HostFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool HostFolder::isOpen() const { return fd_ >= 0; }

FileStamp HostFolder::look(const std::string& name, bool followLinks) const {
  return stampOf(fd_, name.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
}

FileStamp HostFolder::lookAt(int fd) const { return stampOf(fd, "", AT_EMPTY_PATH); }

int HostFolder::accessRefusal(const std::string& name, bool writing) const {
  const int mode = R_OK | (writing ? W_OK : 0);
  return ::faccessat(fd_, name.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

int HostFolder::creationRefusal() const {
  return ::faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int HostFolder::open(const std::string& name, bool writing, bool followLinks) const {
  const int flags = (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                    (followLinks ? 0 : O_NOFOLLOW);
  return ::openat(fd_, name.c_str(), flags);
}

int HostFolder::create(const std::string& base, std::string& madeName) const {
  // O_EXCL makes the name new: never an old file, never through a link.
  for (int attempt = 0;; ++attempt) {
    // A name of its own kind, which only a run that was killed leaves.
    madeName = base + ".talvik-index" + (attempt == 0 ? "" : "-" + std::to_string(attempt));
    const int fd = ::openat(fd_, madeName.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0 || errno != EEXIST || attempt == 20) return fd;
  }
}

int HostFolder::takeOwnerAndMode(int fd, const std::string& likeName) const {
  struct stat like {};
  struct stat made {};
  if (::fstatat(fd_, likeName.c_str(), &like, 0) != 0 || ::fstat(fd, &made) != 0) return errno;
  // The board's own user must go on writing the file as it did: its owner
  // where this user may give it (root), else at least its group.
  if ((like.st_uid != made.st_uid || like.st_gid != made.st_gid) &&
      ::fchown(fd, like.st_uid, like.st_gid) != 0 && like.st_gid != made.st_gid) {
    ::fchown(fd, static_cast<uid_t>(-1), like.st_gid);
  }
  return ::fchmod(fd, like.st_mode & 0777) == 0 ? 0 : errno;
}

int HostFolder::rename(const std::string& from, const std::string& to) const {
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? 0 : errno;
}

int HostFolder::remove(const std::string& name) const {
  return ::unlinkat(fd_, name.c_str(), 0) == 0 ? 0 : errno;
}

int HostFolder::sync() const { return ::fsync(fd_) == 0 ? 0 : errno; }

namespace {

sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

sigset_t g_before;

}  // namespace

SignalHold::SignalHold() {
  const sigset_t held = heldSignals();
  ::sigprocmask(SIG_BLOCK, &held, &g_before);
}

SignalHold::~SignalHold() { ::sigprocmask(SIG_SETMASK, &g_before, nullptr); }

void ignoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void pause(int milliseconds) {
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace talvik::index
