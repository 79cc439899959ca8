/*
 * Mounts a size-limited tmpfs for as long as a FaultTmpfs object lives, and uses up a device's
 * inodes or its blocks. A refused mount does not throw: the constructor stores the reason, and
 * mounted() has to be asked before the directory is used. The two fill functions take plain paths
 * and know nothing of the object.
 */
#include "tests/support/fault_tmpfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvik::test {

FaultTmpfs::FaultTmpfs(const std::string& directory, std::size_t sizeBytes, std::size_t inodes)
    : directory_(directory) {
  std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
  if (inodes != 0) options += ",nr_inodes=" + std::to_string(inodes);
  if (::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    failure_ = std::string("mount -t tmpfs on ") + directory + ": " + std::strerror(errno);
  }
}

FaultTmpfs::~FaultTmpfs() {
  // After a refused mount the directory is not ours to unmount.
  if (!mounted_) return;
  // A child that still holds a file there must not keep the mount alive.
  if (::umount(directory_.c_str()) != 0) ::umount2(directory_.c_str(), MNT_DETACH);
}

long long fillInodes(const std::string& folder) {
  for (long long made = 0;; ++made) {
    const std::string name = folder + "/INODE." + std::to_string(made);
    // O_EXCL keeps an existing file from being counted as a new one: a second call in the same
    // folder meets INODE.0 and returns -1.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    if (errno == ENOSPC) return made;
    ADD_FAILURE() << "making " << name << ": " << std::strerror(errno);
    return -1;
  }
}

long long fillDevice(const std::string& fillerPath) {
  const int fd = ::open(fillerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << fillerPath << ": " << std::strerror(errno);
    return -1;
  }
  static const char block[4096] = {};
  long long total = 0;
  // Down to single bytes, so that no part of a block is left over.
  for (std::size_t chunk = sizeof block; chunk > 0;) {
    const ssize_t n = ::write(fd, block, chunk);
    if (n > 0) {
      total += n;
    } else if (n < 0 && errno == ENOSPC) {
      // A refused 4096 is tried again as 2048, and so on to 1; a refusal at 1 makes the chunk 0
      // and ends the loop. EINTR repeats the same size.
      chunk /= 2;
    } else if (n < 0 && errno != EINTR) {
      ADD_FAILURE() << "filling " << fillerPath << ": " << std::strerror(errno);
      ::close(fd);
      return -1;
    }
  }
  ::close(fd);
  return total;
}

}  // namespace talvik::test
