#include "services/run/startup.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "services/core/errors.h"
#include "services/run/fatal_error.h"
#include "services/run/signals.h"
#include "services/run/termination.h"

namespace talvik {
namespace {

// A placeholder that takes a descriptor's number and reads and writes
// nothing, where /dev/null cannot be had.
int placeholder() { return ::open("/", O_PATH | O_DIRECTORY); }

// /dev/null as it should be: a character device, not a file planted there.
int openNull(int flags) {
  const int fd = ::open("/dev/null", flags | O_NOCTTY);
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)) return fd;
  if (fd >= 0) ::close(fd);
  return placeholder();
}

}  // namespace

void claimStandardDescriptors() {
  // In order, so that each opening takes the lowest free number: the one
  // being claimed. Not close-on-exec: commands get them as theirs.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int got = openNull(fd == 0 ? O_RDONLY : O_WRONLY);
    if (got == fd) continue;
    if (got < 0 || ::dup2(got, fd) != fd) ::_exit(255);  // no safe way to go on
    ::close(got);
  }
}

void startRun() {
  setInteractive(isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1);
  takeOverSignals();
}

void checkRoomToStart() {
  // What the terminal description's reader takes, with the 1 MiB mapping
  // the allocator asks for once the heap cannot grow. Counted against an
  // address-space or commit limit alike, though never touched.
  constexpr std::size_t kRoom = 2 * 1024 * 1024;
  void* room = ::mmap(nullptr, kRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) startupFailure(err::OutOfMemory);
  ::munmap(room, kRoom);
}

}  // namespace talvik
