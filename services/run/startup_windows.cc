/*
 * Sets whether a failure report pauses for a key, takes over control events and crashes, then
 * tests for memory by a trial allocation.
 */
#include "services/run/startup.h"

#include <windows.h>

#include "core/errors.h"
#include "services/run/fatal_error.h"
#include "services/run/signals.h"
#include "services/run/termination.h"

namespace talvik {
namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or a file, so a redirected stream does not count as a console.
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void startRun() {
  setInteractive(isConsole(GetStdHandle(STD_INPUT_HANDLE)) &&
                 isConsole(GetStdHandle(STD_OUTPUT_HANDLE)));
  takeOverSignals();
}

void checkRoomToStart() {
  // The console's screen copy and the first screens need about this much.
  constexpr SIZE_T kRoom = 2 * 1024 * 1024;
  // Committed, not just reserved: only a commit counts against the system's limit, even with no
  // page touched.
  void* room = VirtualAlloc(nullptr, kRoom, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (room == nullptr) startupFailure(err::OutOfMemory);
  // MEM_RELEASE needs size 0; with kRoom the call would fail and keep the 2 MiB.
  VirtualFree(room, 0, MEM_RELEASE);
}

}  // namespace talvik
