// A small tmpfs mounted for one test, to make a device really run full.
// Mounting needs the privilege to do so; where the machine refuses, the
// object says why and the test skips.
#pragma once

#include <cstddef>
#include <string>

namespace talvik::test {

class FaultTmpfs {
 public:
  /// Mounts a tmpfs of `sizeBytes` (a whole number of pages) on `directory`,
  /// with room for `inodes` files and folders where that is not 0.
  FaultTmpfs(const std::string& directory, std::size_t sizeBytes, std::size_t inodes = 0);
  /// Unmounts, whatever the test did meanwhile.
  ~FaultTmpfs();
  FaultTmpfs(const FaultTmpfs&) = delete;
  FaultTmpfs& operator=(const FaultTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  /// Why mounting failed.
  const std::string& failure() const { return failure_; }

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string failure_;
};

/// Makes empty files in `folder` until the device has no inode left for
/// another. Returns how many it made, or -1 (and fails the test) when the
/// device fails in another way.
long long fillInodes(const std::string& folder);

/// Writes `fillerPath` until the device refuses with ENOSPC, so that not
/// one more block is free. Returns the bytes written, or -1 (and fails the
/// test) when the device fails in another way.
long long fillDevice(const std::string& fillerPath);

}  // namespace talvik::test
