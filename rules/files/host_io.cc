/*
 * Repeats the table's pread and pwrite, which may move fewer bytes than asked, with buffer and
 * offset advancing together by the bytes moved so far.
 */
#include "files/host_io.h"

#include <cerrno>

namespace talvik {

ssize_t readWholeAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = hostIo().pread(fd, bytes + got, count - got,
                                     static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // The file's end gives a short count, not an error: 100 bytes asked at offset 80 of a 120-byte
    // file return 40.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

int writeWholeAt(int fd, const void* bytes, std::size_t count, std::int64_t offset) {
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = hostIo().pwrite(fd, from + done, count - done,
                                      static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero ends the loop too, since retrying without progress could go on forever.
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace talvik
