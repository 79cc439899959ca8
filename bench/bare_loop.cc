/*
 * Plain system-call loops that read or rewrite a file of fixed-length records without parsing it.
 * Both readers keep a running byte total, so a file that ends early shows as a smaller total,
 * while a failed open or read, or a record too long for the buffer, gives -1. The rewriter loads
 * the file through readToEnd, closes it, then hands each changed record to writeRecord, which
 * opens the file anew.
 */
#include "bench/bare_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace talvik::bench {
namespace {

constexpr std::size_t kBlockSize = 65536;

// The whole of `fd` from its current offset, or false on a read error.
bool readToEnd(int fd, std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, kBlockSize> block{};
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.insert(bytes.end(), block.data(), block.data() + got);
  }
}

// A short pwrite counts as failure. The three results are taken one by one, so the descriptor is
// closed even after a failed write or sync.
bool writeRecord(const char* path, const std::uint8_t* record, std::size_t length, off_t at) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, record, length, at) == static_cast<ssize_t>(length);
  const bool synced = ::fdatasync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  return written && synced && closed;
}

}  // namespace

std::int64_t readAllRecords(const char* path, std::size_t recordCount, std::size_t recordLength) {
  std::array<std::uint8_t, 32768> buffer{};
  if (recordLength > buffer.size()) return -1;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::int64_t total = 0;
  for (std::size_t n = 0; n < recordCount; ++n) {
    const ssize_t got =
        ::pread(fd, buffer.data(), recordLength, static_cast<off_t>(n * recordLength));
    if (got < 0) {
      total = -1;
      break;
    }
    // At end of file pread gives 0, so missing records add nothing and a partial last one adds
    // only its own bytes.
    total += got;
  }
  ::close(fd);
  return total;
}

std::int64_t readInBlocks(const char* path) {
  std::array<std::uint8_t, kBlockSize> block{};
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::int64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got <= 0) {
      if (got < 0) total = -1;
      break;
    }
    total += got;
  }
  ::close(fd);
  return total;
}

bool rewriteEachRecord(const char* path, std::size_t recordCount, std::size_t recordLength,
                       std::size_t flagOffset) {
  if (flagOffset >= recordLength) return false;
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read = readToEnd(fd, bytes);
  ::close(fd);
  // A longer file passes; what lies beyond the last counted record is not written.
  if (!read || bytes.size() < recordCount * recordLength) return false;
  for (std::size_t n = 0; n < recordCount; ++n) {
    std::uint8_t* record = bytes.data() + n * recordLength;
    // The mask is 0xFE: 0x21 becomes 0x20, and 0x20 stays as it is.
    record[flagOffset] &= static_cast<std::uint8_t>(~1u);
    // The first failure ends the run; records before it stay rewritten in the file.
    if (!writeRecord(path, record, recordLength, static_cast<off_t>(n * recordLength))) {
      return false;
    }
  }
  return true;
}

}  // namespace talvik::bench
