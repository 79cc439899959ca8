// A fresh directory for one test, under $TMPDIR or /tmp, removed with
// everything in it when the object goes away. Files are written and read as
// raw bytes.
#pragma once

#include <string>
#include <string_view>

namespace talvik::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory itself, or `relative` inside it.
  std::string path(std::string_view relative = {}) const;
  /// Writes `bytes` to `relative`, creating missing parent directories.
  void write(std::string_view relative, std::string_view bytes) const;
  /// The whole content of `relative`; fails the test when it cannot be read.
  std::string read(std::string_view relative) const;
  /// Creates `relative` and its missing parents.
  void makeDirectory(std::string_view relative) const;
  bool exists(std::string_view relative) const;

 private:
  std::string root_;
};

/// Makes `directory` the current directory until the object goes away.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& directory);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace talvik::test
