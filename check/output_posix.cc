/*
 * Writes each line straight to standard output, resuming after partial or interrupted writes and
 * dropping the rest of the line on other failures.
 */
#include "check/output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace talvik::check {

void writeLine(std::string_view text) {
  std::string bytes(text);
  bytes += '\n';
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace talvik::check
