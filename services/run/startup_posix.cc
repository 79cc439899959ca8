#include "services/run/startup.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "core/errors.h"
#include "services/run/fatal_error.h"
#include "services/run/signals.h"
#include "services/run/termination.h"

namespace talvik {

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
