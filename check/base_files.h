// The message base's files beside MSGHDR.BBS, found in the base directory
// as the board's programs find them, and read a record at a time. Each is
// optional: one that is missing or cannot be read is said once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check/host_file.h"
#include "check/report.h"
#include "services/core/text.h"

namespace talvik::check {

/// One file of the base, open for reading when it is there and readable.
class BaseFile {
 public:
  /// Looks for `name` (as "MSGIDX.BBS") in `baseDirectory` (a DOS name
  /// that ends in a separator) and shows its line.
  BaseFile(const Text& baseDirectory, const std::string& name, Report& report);

  const std::string& name() const { return name_; }
  /// Null when it is not there or cannot be read.
  const ReadOnlyFile* file() const { return file_.get(); }

 private:
  std::string name_;
  std::unique_ptr<ReadOnlyFile> file_;
};

/// The records of `recordSize` bytes a file of `size` bytes holds, a
/// partial last one counted.
std::int64_t recordsIn(std::int64_t size, std::size_t recordSize);

/// A file's fixed-size records in order, read a block at a time.
class RecordReader {
 public:
  RecordReader(const ReadOnlyFile& file, std::size_t recordSize);

  /// The next record, a partial last one padded with zero bytes; null at
  /// the end and after a read that failed (then error() is its errno).
  const std::uint8_t* next();
  int error() const { return error_; }

 private:
  const ReadOnlyFile& file_;
  std::size_t recordSize_;
  std::vector<std::uint8_t> block_;
  std::size_t filled_ = 0;
  std::size_t at_ = 0;
  std::int64_t offset_ = 0;
  int error_ = 0;
};

/// A little-endian 16-bit value.
inline std::uint16_t wordAt(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace talvik::check
