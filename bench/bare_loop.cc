#include "bench/bare_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace talvik::bench {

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
    total += got;
  }
  ::close(fd);
  return total;
}

}  // namespace talvik::bench
