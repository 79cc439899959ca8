/*
 * Looks at and changes the files of one host folder through a descriptor that the constructor
 * opens and the destructor closes. Names are resolved against that descriptor, so the calls keep
 * to the same folder even if its path is renamed meanwhile. To replace a file, a caller uses
 * create, takeOwnerAndMode, its own writes, rename and sync, in that order. lostByReplacing
 * foretells what takeOwnerAndMode checks once the new file exists, and both judge by lostRights.
 * SignalHold, ignoreWriteSignals and pause serve the run around these calls.
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "host_folder.h"
#include "core/text.h"

namespace talvik::index {
namespace {

std::int64_t nanoseconds(const statx_timestamp& at) {
  // Before 1970 the seconds are negative while tv_nsec still counts forward: -1 and 500,000,000
  // give -500,000,000.
  return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

FileStamp stampOf(int directory, const char* name, int flags) {
  FileStamp stamp;
  struct statx info {};
  if (::statx(directory, name, flags,
              STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_MTIME | STATX_CTIME,
              &info) != 0) {
    // A missing name is an answer, not a failure: error stays unset, and callers tell the two
    // apart by it.
    if (errno != ENOENT) stamp.error = errno;
    return stamp;
  }
  stamp.type = S_ISREG(info.stx_mode)   ? FileStamp::Type::Regular
               : S_ISLNK(info.stx_mode) ? FileStamp::Type::Link
               : S_ISDIR(info.stx_mode) ? FileStamp::Type::Folder
                                        : FileStamp::Type::Other;
  // Major number in the upper half, minor in the lower: device 8:1 becomes 34,359,738,369.
  stamp.device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  stamp.inode = info.stx_ino;
  stamp.size = static_cast<std::int64_t>(info.stx_size);
  stamp.links = info.stx_nlink;
  stamp.modified = nanoseconds(info.stx_mtime);
  // Unlike the modification time, this one also moves when the owner, mode or link count changes,
  // and a program cannot set it to a chosen value.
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

// AT_EMPTY_PATH makes statx describe the descriptor itself, so the answer holds even after the
// file's name has gone to another file.
FileStamp HostFolder::lookAt(int fd) const { return stampOf(fd, "", AT_EMPTY_PATH); }

// AT_EACCESS asks for the effective user and group, under which the later open runs; without it
// the real ones would count.
int HostFolder::accessRefusal(const std::string& name, bool writing) const {
  const int mode = R_OK | (writing ? W_OK : 0);
  return ::faccessat(fd_, name.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

std::vector<std::string> HostFolder::twinsOf(const std::string& name) const {
  std::vector<std::string> twins;
  // The very folder held open, listed through a descriptor of its own.
  const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On success the stream owns the descriptor and closedir closes it; on failure it must be closed
  // by hand. A folder that cannot be listed yields no twins.
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    return twins;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view other = entry->d_name;
    // The sizes are compared first because std::equal takes no end for the second range and would
    // read past a shorter name.
    if (other != name && other.size() == name.size() &&
        std::equal(other.begin(), other.end(), name.begin(),
                   [](char a, char b) { return upperCase(a) == upperCase(b); })) {
      twins.emplace_back(other);
    }
  }
  ::closedir(dir);
  std::sort(twins.begin(), twins.end());
  return twins;
}

int HostFolder::creationRefusal() const {
  return ::faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int HostFolder::open(const std::string& name, bool writing, bool followLinks) const {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOFOLLOW makes it
  // fail on a link. The type is for the caller to check afterwards.
  const int flags = (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                    (followLinks ? 0 : O_NOFOLLOW);
  return ::openat(fd_, name.c_str(), flags);
}

int HostFolder::create(const std::string& base, std::string& madeName) const {
  // O_EXCL makes the name new: never an old file, never through a link.
  for (int attempt = 0;; ++attempt) {
    // A name of its own kind, which only a run that was killed leaves.
    madeName = base + ".talvik-index" + (attempt == 0 ? "" : "-" + std::to_string(attempt));
    // Mode 0600 keeps other users out until takeOwnerAndMode widens it.
    const int fd = ::openat(fd_, madeName.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    // Goes on only while the name is taken, through "-1" up to "-20", so 21 names in all; after
    // that the caller finds EEXIST in errno.
    if (fd >= 0 || errno != EEXIST || attempt == 20) return fd;
  }
}

namespace {

constexpr const char* kAclName = "system.posix_acl_access";

std::string userName(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry != nullptr ? entry->pw_name : "user " + std::to_string(user);
}

std::string groupName(gid_t group) {
  // The leading :: is needed because the parameter hides the struct of the same name.
  const ::group* entry = ::getgrgid(group);
  return entry != nullptr ? entry->gr_name : "group " + std::to_string(group);
}

// By the user database: the board's programs run with the groups it gives.
bool memberOf(uid_t user, gid_t group) {
  const passwd* entry = ::getpwuid(user);
  if (entry == nullptr) return false;
  if (entry->pw_gid == group) return true;
  // Copied out because getpwuid returns storage that a later user lookup may overwrite.
  const std::string name = entry->pw_name;
  const gid_t primary = entry->pw_gid;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  // A list that is too short makes getgrouplist put the needed number in count: for 100 groups the
  // vector grows to 164, with room for some added meanwhile.
  while (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count) + 64);
    count = static_cast<int>(groups.size());
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

// This process's own groups, which a file it owns may be given.
bool mayGiveGroup(gid_t group) {
  // Asked separately because getgroups need not list the effective group.
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

// Reading and writing, the rights that count for a file of the base.
mode_t rightsOf(uid_t user, uid_t owner, gid_t group, mode_t mode) {
  // The first class that fits decides, as in the kernel: with mode 0640 the owner gets 6, a group
  // member 4 and others 0. An owner with fewer bits than the group does not fall back on the
  // group's.
  if (user == 0) return 06;
  if (user == owner) return (mode >> 6) & 06;
  if (memberOf(user, group)) return (mode >> 3) & 06;
  return mode & 06;
}

std::string doing(mode_t lost) { return (lost & 02) != 0 ? "write" : "read"; }

std::string lostRights(const struct stat& like, uid_t owner, gid_t group,
                       const std::string& newFile) {
  const mode_t mode = like.st_mode;
  if (owner != like.st_uid) {
    // What the old owner could do and no longer could: with mode 0644, and that user now a mere
    // group member, 6 & ~4 leaves 2, so writing is lost. With 0664 nothing is.
    const mode_t lost = rightsOf(like.st_uid, like.st_uid, like.st_gid, mode) &
                        ~rightsOf(like.st_uid, owner, group, mode);
    if (lost != 0) {
      const std::string user = userName(like.st_uid);
      return "belongs to " + user + ", who could no longer " + doing(lost) + " " + newFile +
             ", which would belong to " + userName(owner) + ": run the rebuild as " + user +
             " or as root";
    }
  }
  if (group != like.st_gid) {
    // Members of the old group are counted among the others afterwards: 0664 gives 6 & ~4 = 2,
    // writing lost, while 0666 gives 0.
    const mode_t lost = (mode >> 3) & 06 & ~(mode & 06);
    if (lost != 0) {
      const std::string members = groupName(like.st_gid);
      return "has the group " + members + ", whose members could no longer " + doing(lost) + " " +
             newFile + ", which would have the group " + groupName(group) +
             ": run the rebuild as a member of " + members + " or as root";
    }
  }
  return "";
}

// An ACL names who else may use the file: the new one takes it as it is.
int copyAcl(int from, int to) {
  std::vector<char> acl(4096);
  ssize_t size = ::fgetxattr(from, kAclName, acl.data(), acl.size());
  if (size < 0 && errno == ERANGE) {
    // A null buffer of size 0 asks for the length alone.
    size = ::fgetxattr(from, kAclName, nullptr, 0);
    if (size > 0) {
      acl.resize(static_cast<std::size_t>(size));
      size = ::fgetxattr(from, kAclName, acl.data(), acl.size());
    }
  }
  // No ACL on the old file, or a file system without them, leaves nothing to copy and counts as
  // success.
  if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
  return ::fsetxattr(to, kAclName, acl.data(), static_cast<std::size_t>(size), 0) == 0 ? 0 : errno;
}

}  // namespace

std::string HostFolder::lostByReplacing(const std::string& likeName,
                                        const std::string& newFile) const {
  struct stat like {};
  if (::fstatat(fd_, likeName.c_str(), &like, 0) != 0) return "";
  const uid_t user = ::geteuid();
  if (user == 0) return "";  // it gives the new file the old one's owner and group
  gid_t group = ::getegid();
  struct stat folder {};
  // In a folder with the set-group-ID bit a new file gets the folder's group instead of the
  // process's. The next line comes last because takeOwnerAndMode gives the old group wherever it
  // may.
  if (::fstat(fd_, &folder) == 0 && (folder.st_mode & S_ISGID) != 0) group = folder.st_gid;
  if (mayGiveGroup(like.st_gid)) group = like.st_gid;
  return lostRights(like, user, group, newFile);
}

int HostFolder::takeOwnerAndMode(int fd, int likeFd) const {
  struct stat like {};
  struct stat made {};
  if (::fstat(likeFd, &like) != 0 || ::fstat(fd, &made) != 0) return errno;
  // The board's own user must go on writing the file as it did: its owner
  // where this user may give it (root), else at least its group.
  if ((like.st_uid != made.st_uid || like.st_gid != made.st_gid) &&
      ::fchown(fd, like.st_uid, like.st_gid) != 0 && like.st_gid != made.st_gid) {
    ::fchown(fd, static_cast<uid_t>(-1), like.st_gid);
  }
  // Follows the ownership calls, so the group bits are not opened while the group is still to be
  // changed. The mask drops the set-ID and sticky bits.
  if (::fchmod(fd, like.st_mode & 0777) != 0) return errno;
  if (const int error = copyAcl(likeFd, fd)) return error;
  // Looks again because the fchown calls may have failed in part: what the file ended up with
  // decides, and only a right lost to the old owner or group is an error.
  if (::fstat(fd, &made) != 0) return errno;
  return lostRights(like, made.st_uid, made.st_gid, "it").empty() ? 0 : EPERM;
}

int HostFolder::rename(const std::string& from, const std::string& to) const {
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? 0 : errno;
}

int HostFolder::remove(const std::string& name) const {
  return ::unlinkat(fd_, name.c_str(), 0) == 0 ? 0 : errno;
}

// Makes the renames in the folder durable; the files' contents need a sync of their own.
int HostFolder::sync() const { return ::fsync(fd_) == 0 ? 0 : errno; }

namespace {

sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

// One saved mask for the whole process, so only one SignalHold may exist at a time.
sigset_t g_before;

}  // namespace

SignalHold::SignalHold() {
  const sigset_t held = heldSignals();
  ::sigprocmask(SIG_BLOCK, &held, &g_before);
}

// A held signal that arrived meanwhile is delivered here, once the old mask lets it through.
SignalHold::~SignalHold() { ::sigprocmask(SIG_SETMASK, &g_before, nullptr); }

// With these ignored, a write to a closed pipe or past the file size limit fails with EPIPE or
// EFBIG instead of ending the process, so the caller can clean up and report.
void ignoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void pause(int milliseconds) {
  // Split because tv_nsec must stay below a second: 1500 becomes 1 second and 500,000,000
  // nanoseconds.
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  // An interrupted nanosleep stores the time left in wait, so the loop sleeps just the remainder.
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace talvik::index
