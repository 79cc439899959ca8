// A file's fixed-size records in order, read a block at a time, so that a
// base of any size is read in bounded memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace talvik::base {

/// The records of `recordSize` bytes a file of `size` bytes holds, a
/// partial last one counted.
std::int64_t recordsIn(std::int64_t size, std::size_t recordSize);

/// Where records come from: the file's size when it was looked at, and a
/// read of up to `count` bytes at `offset` (fewer only at the end of the
/// file; -1 with errno set on a failure).
struct RecordSource {
  std::int64_t size = 0;
  std::function<ssize_t(std::uint8_t* buffer, std::size_t count, std::int64_t offset)> readAt;
};

class RecordReader {
 public:
  RecordReader(RecordSource source, std::size_t recordSize);

  /// The next record, a partial last one padded with zero bytes; null at
  /// the end and after a read that failed (then error() is its errno).
  const std::uint8_t* next();
  int error() const { return error_; }

 private:
  RecordSource source_;
  std::size_t recordSize_;
  std::vector<std::uint8_t> block_;
  std::size_t filled_ = 0;
  std::size_t at_ = 0;
  std::int64_t offset_ = 0;
  int error_ = 0;
};

}  // namespace talvik::base
