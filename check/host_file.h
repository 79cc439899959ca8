// The check's only ways to touch the host: facts, permission tests, and
// reading. Nothing here creates, writes, locks or removes anything.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "files/host_io.h"

namespace talvik::check {

/// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so
/// that no file read later can take one of them (on Windows no file's
/// handle can take a standard stream's place: nothing to do). True where
/// standard output was closed: the report then reaches nobody.
bool keepStandardDescriptors();

/// What the host says of a name, links followed; `exists` false when it
/// cannot tell (`error` says why), `dangling` for a link that leads nowhere.
struct HostEntry {
  bool exists = false;
  bool dangling = false;
  int error = 0;
  HostFileFacts facts;
};
HostEntry hostEntry(const std::string& path);

/// Whether the user running the check may read and write `path`, as an
/// opening would find it (the tool's own access test): the errno of the
/// refusal, 0 for none.
struct Permissions {
  int readError = 0;
  int writeError = 0;
  bool readable() const { return readError == 0; }
  bool writable() const { return writeError == 0; }
};
Permissions permissionsOf(const std::string& path);

/// The room left on the medium that holds `path`, as the user running the
/// check may use it: free allocation units and free inodes. Nothing where
/// the host cannot tell; `countsInodes` false where the medium keeps no
/// count of them (it makes them as needed).
struct MediumRoom {
  std::uint64_t unitBytes = 0;
  std::uint64_t freeUnits = 0;
  bool countsInodes = false;
  std::uint64_t freeInodes = 0;
};
std::optional<MediumRoom> roomOn(const std::string& path);

/// The directory part of a host path ("." for a bare name; a root, such
/// as "/" or "C:\" on Windows, keeps its separator).
std::string parentOf(const std::string& path);

/// Whether a host path names the same place from any current folder:
/// "/srv/bbs", and on Windows "D:\BBS" or "\\server\share".
bool isAbsoluteHostPath(const std::string& path);

/// The current directory, for messages; "?" when it cannot be told.
std::string currentDirectory();

/// The host's number of `path` opened for reading only (never created,
/// its access time left alone where the host allows), or -1 with errno
/// set.
int openForReading(const std::string& path);

/// A regular file or a device opened for reading only: never created, never locked,
/// its access time left alone where the host allows.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  /// Why it did not open (an errno value).
  int error() const { return error_; }
  std::int64_t size() const { return size_; }
  /// What the open file is, as the descriptor says: the file read, even
  /// where another program swapped the name since it was looked at.
  const HostFileFacts& facts() const { return facts_; }
  /// Up to `count` bytes at `offset`, fewer only at the end of the file;
  /// -1 with errno set on a failure.
  ssize_t readAt(std::uint8_t* buffer, std::size_t count, std::int64_t offset) const;
  /// Whether the opening was refused because another program holds the
  /// file with a share mode or lock that lets no one in (a sharing
  /// violation on Windows), as the tool's own sorting of refusals says.
  bool heldByAnother() const;
  /// Whether another program holds a lock that an opening for writing
  /// (`writing`) or for reading would conflict with.
  bool lockedAgainst(bool writing) const;

 private:
  int fd_ = -1;
  int error_ = 0;
  std::int64_t size_ = 0;
  HostFileFacts facts_;
};

}  // namespace talvik::check
