// The host calls the file services make. The transfers sit behind one table
// so that tests can make them fail with a real error code where the host
// cannot be made to fail on demand (an I/O error, a full device). Failures
// come back as errno values on every host, so that one mapping turns them
// into error numbers.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
// Flags that only a POSIX opening needs; a Windows handle is never
// inherited unasked, never a controlling terminal, and never blocks on open.
#define O_CLOEXEC 0
#define O_NOCTTY 0
#define O_NONBLOCK 0
#define O_NOFOLLOW 0
#endif

#include "core/host_errno.h"

namespace talvik {

struct HostIo {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
  int (*fdatasync)(int fd);
  int (*close)(int fd);
};

/// The table in force; points at the real calls unless a test replaced them.
HostIo& hostIo();

/// Reads through the table until `count` bytes came or the file ended, an
/// interrupted read going on: the count read, or -1 with errno set at the
/// first failure. Every program reads a file at an offset through here.
ssize_t readWholeAt(int fd, void* buffer, std::size_t count, std::int64_t offset);
/// Writes all `count` bytes through the table, an interrupted write going
/// on: 0, or the errno value of the first failure (EIO where the host
/// wrote nothing and said no more).
int writeWholeAt(int fd, const void* bytes, std::size_t count, std::int64_t offset);

/// What the file services need to know of a file: its type, identity and
/// size, and nothing else. Asking the host for a file's times makes the
/// next write to it take a fine-grained timestamp, which makes the data
/// sync after an undelete commit the journal; so no step asks for them.
struct HostFileFacts {
  bool directory = false;
  bool regular = false;
  bool deviceFile = false;  ///< a character or block device
  bool link = false;        ///< a symbolic link (asked of the link itself)
  /// Attributes that refuse every opening to rewrite the file, whatever
  /// its permissions say.
  bool appendOnly = false;
  bool immutable = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
};

/// The facts of the file `path` names (of a link itself, unless
/// `followLinks`); false, with errno set, when the host cannot tell.
bool factsOfName(const char* path, bool followLinks, HostFileFacts& facts);
/// The facts of an open descriptor; false, with errno set, on failure.
bool factsOfDescriptor(int fd, HostFileFacts& facts);

/// The errno an opening of the existing file `path` for `reading` and
/// `writing` would meet by this process's permissions, the medium and the
/// file's attributes, asked without opening it; 0 where it would open.
int accessRefusal(const char* path, bool reading, bool writing);

/// Whether another process holds a lock on the open file that an access
/// (`writing` or reading) would conflict with, as a share mode would on
/// DOS. Where the host enforces share modes at the opening, false.
bool lockedByAnother(int fd, bool writing);
/// Takes, or with `take` false gives back, a write lock on the one byte
/// at `offset` of the open file `fd`, without waiting: 0, EAGAIN where
/// another program holds a lock there, or the errno of the failure. The
/// lock is the open file's own (on POSIX an open file description's), so
/// that closing another descriptor of the same file does not drop it; it
/// conflicts with every other program's record lock on those bytes.
int lockByte(int fd, std::int64_t offset, bool take);
/// A descriptor opened without blocking (a FIFO) blocks again.
void makeBlocking(int fd);
/// Each of the standard descriptors (or handles) that is closed is opened
/// on the null device, so that no file of the base can ever take one of
/// them; where none can be had, the process ends with status 255.
void claimStandardDescriptors();
/// Cuts the open file to `length` bytes: 0, or an errno value.
int truncateFile(int fd, off_t length);
/// Removes the file `path` names: 0, or an errno value.
int removeName(const char* path);
/// Calls `entry` with each name in the folder `path` ("" is the current
/// one) until it returns false; 0 at the end of the listing or when told to
/// stop, or the errno value of the failure that ended it (opening or
/// reading: the folder cannot be listed).
int listFolder(const std::string& path, const std::function<bool(std::string_view)>& entry);

/// A folder as far as a match found by listing it depends on it: which one,
/// and when its entries last changed (its change time: a program may set
/// the modification time back). Nothing where the host cannot tell.
struct FolderState {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const FolderState&, const FolderState&) = default;
};
std::optional<FolderState> folderState(const std::string& path);
/// Nanoseconds since a folder state's change time, by the same clock.
std::optional<std::int64_t> nanosecondsSince(const FolderState& state);

/// How host names are spelt: the separator between components, whether
/// the host itself finds a name in any case, and whether a drive letter
/// is a drive of the host's own.
#ifdef _WIN32
inline constexpr char kHostSeparator = '\\';
inline constexpr bool kHostIgnoresCase = true;
inline constexpr bool kHostHasDrives = true;
#else
inline constexpr char kHostSeparator = '/';
inline constexpr bool kHostIgnoresCase = false;
inline constexpr bool kHostHasDrives = false;
#endif

}  // namespace talvik
