// The host calls the file services make, behind one table so that tests can
// make them fail with a real error code where the host cannot be made to
// fail on demand (an I/O error, a full device).
#pragma once

#include <sys/types.h>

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

}  // namespace talvik
