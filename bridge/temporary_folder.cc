#include "temporary_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "exit.h"
#include "files/dos_names.h"

namespace talvik::bridge {
namespace {

// A folder without its lock file may be a live run's between mkdtemp and
// the lock; one this old is not.
constexpr std::time_t kUnlockedAge = 60;

// Only the temporary folder's own path goes into dosbox's configuration:
// its shell would take blanks, quotes, % and # in it for something else.
bool safeInConfiguration(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    if (!plain) return false;
  }
  return true;
}

// Whoever else may rename entries in a folder could put a folder of their
// own, with a configuration of their own, in the place of ours while dosbox
// is about to read it: only its owner, when that is this user or root, or
// anyone when it is writable by others without the sticky bit.
bool onlyOursToRename(const struct stat& info) {
  const bool owner = info.st_uid == ::geteuid() || info.st_uid == 0;
  const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return owner && (!othersWrite || (info.st_mode & S_ISVTX) != 0);
}

std::string temporaryBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && safeInConfiguration(tmpdir)) {
    struct stat info {};
    if (::stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode) && onlyOursToRename(info)) return tmpdir;
  }
  return "/tmp";
}

// mkdtemp's names: the prefix, then six letters or digits.
bool isTemporaryName(std::string_view name) {
  const std::string_view prefix = kTemporaryPrefix;
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) return false;
  }
  return true;
}

// Whether the folder `name` in `base` is one of ours that no live run
// holds: a folder (not a link), of this user, whose lock file is free, or
// which has none and is old.
bool leftBehind(int base, const char* name) {
  struct stat info {};
  if (::fstatat(base, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  const int folder = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  const int lock = ::openat(folder, kOwnerLock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int lockError = errno;
  ::close(folder);
  if (lock < 0) return lockError == ENOENT && std::time(nullptr) - info.st_ctime > kUnlockedAge;
  // Given up with the descriptor; the folder is not reused, so nobody
  // takes the lock after this.
  const bool free = ::flock(lock, LOCK_SH | LOCK_NB) == 0;
  ::close(lock);
  return free;
}

void removeLeftovers(const std::string& base) {
  const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> gone;
  while (const dirent* entry = ::readdir(listing)) {
    if (isTemporaryName(entry->d_name) && leftBehind(fd, entry->d_name)) gone.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : gone) {
    std::error_code error;
    // remove_all takes a link away, never what it points to: the drive links
    // in it lead to the sysop's own files.
    std::filesystem::remove_all(joinPath(base, name), error);
    if (error) note("could not remove a killed run's " + joinPath(base, name) + ": " + error.message());
  }
}

}  // namespace

std::string makeTemporaryFolder() {
  const std::string base = temporaryBase();
  removeLeftovers(base);
  std::string pattern = joinPath(base, std::string(kTemporaryPrefix) + "XXXXXX");
  blockStopSignals();
  const bool made = ::mkdtemp(pattern.data()) != nullptr;
  const int error = errno;
  if (made) ownTemporaryFolder(pattern);
  unblockStopSignals();
  if (!made) fail("cannot make a temporary folder in " + base + ": " + std::strerror(error));

  // Not close-on-exec: dosbox keeps the lock after it starts. Locked before
  // it takes its name: another run that found it unlocked would take the
  // folder for a killed run's, while a young folder without it is left be.
  const std::string lockPath = joinPath(pattern, kOwnerLock);
  const std::string newLockPath = lockPath + ".new";
  const int lock = ::open(newLockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (lock < 0) fail("cannot make " + newLockPath + ": " + std::strerror(errno));
  if (::flock(lock, LOCK_EX) != 0) fail("cannot lock " + newLockPath + ": " + std::strerror(errno));
  writeAll(lock, std::to_string(::getpid()) + "\n");
  if (::rename(newLockPath.c_str(), lockPath.c_str()) != 0) {
    fail("cannot rename " + newLockPath + ": " + std::strerror(errno));
  }
  return pattern;
}

}  // namespace talvik::bridge
