#include "record_reader.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace talvik::base {
namespace {

// Whole records per read, about 64 KiB.
constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

std::int64_t recordsIn(std::int64_t size, std::size_t recordSize) {
  const auto length = static_cast<std::int64_t>(recordSize);
  return (size + length - 1) / length;
}

RecordReader::RecordReader(RecordSource source, std::size_t recordSize)
    : source_(std::move(source)),
      recordSize_(recordSize),
      block_(std::max<std::size_t>(1, kBlockBytes / recordSize) * recordSize) {}

const std::uint8_t* RecordReader::next() {
  if (at_ >= filled_) {
    if (error_ != 0 || offset_ >= source_.size) return nullptr;
    // No further than the size it had when looked at, which its lines told.
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block_.size()), source_.size - offset_));
    const ssize_t got = source_.readAt(block_.data(), count, offset_);
    if (got < 0) error_ = errno != 0 ? errno : EIO;
    if (got <= 0) return nullptr;  // an error, or a file made shorter meanwhile
    filled_ = static_cast<std::size_t>(got);
    // The file ends inside a record: the rest of it reads as zero bytes.
    const std::size_t whole = (filled_ + recordSize_ - 1) / recordSize_ * recordSize_;
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_),
              block_.begin() + static_cast<std::ptrdiff_t>(whole), 0);
    offset_ += got;
    filled_ = whole;
    at_ = 0;
  }
  const std::uint8_t* record = block_.data() + at_;
  at_ += recordSize_;
  return record;
}

}  // namespace talvik::base
