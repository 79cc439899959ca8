/*
 * Pipe owns its two descriptors and marks a closed end with -1, so the destructor can run after
 * closeRead or closeWrite. The helpers take bare descriptors: fillPipe stops at the first write
 * that takes nothing, drain at silence, end of file or an error.
 */
#include "tests/support/pipes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace talvik::test {

Pipe::Pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  read = fds[0];
  write = fds[1];
}

Pipe::~Pipe() {
  closeRead();
  closeWrite();
}

void Pipe::closeRead() {
  if (read >= 0) ::close(read);
  read = -1;
}

void Pipe::closeWrite() {
  if (write >= 0) ::close(write);
  write = -1;
}

void setNonBlocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

std::string fillPipe(int fd) {
  std::string all;
  // Without O_NONBLOCK the write to a full pipe would block instead of returning -1 and ending the
  // loop.
  const std::string chunk(256, '.');
  for (ssize_t n; (n = ::write(fd, chunk.data(), chunk.size())) > 0;) {
    all.append(chunk, 0, static_cast<std::size_t>(n));
  }
  return all;
}

std::string drain(int fd, std::chrono::milliseconds quiet) {
  std::string all;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

}  // namespace talvik::test
