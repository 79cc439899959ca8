// The host calls the file services make, behind one table so that tests can
// make them fail with a real error code where the host cannot be made to
// fail on demand (an I/O error, a full device).
#pragma once

#include <sys/types.h>

#include <cstdint>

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

/// What the file services need to know of a file: its type, identity and
/// size, and nothing else. Asking the host for a file's times makes the
/// next write to it take a fine-grained timestamp, which makes the data
/// sync after an undelete commit the journal; so no step asks for them.
struct HostFileFacts {
  bool directory = false;
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
};

/// The facts of the file `path` names (of a link itself, unless
/// `followLinks`); false, with errno set, when the host cannot tell.
bool factsOfName(const char* path, bool followLinks, HostFileFacts& facts);
/// The facts of an open descriptor; false, with errno set, on failure.
bool factsOfDescriptor(int fd, HostFileFacts& facts);

}  // namespace talvik
