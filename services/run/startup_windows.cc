#include "services/run/startup.h"

#include <windows.h>

#include "services/core/errors.h"
#include "services/run/fatal_error.h"
#include "services/run/signals.h"
#include "services/run/termination.h"

namespace talvik {
namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void claimStandardDescriptors() {
  // Inheritable: a command started gets them as its own.
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    HANDLE h = GetStdHandle(stream);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    const DWORD access = stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) ExitProcess(255);  // no safe way to go on
    SetStdHandle(stream, null);
  }
}

void startRun() {
  setInteractive(isConsole(GetStdHandle(STD_INPUT_HANDLE)) &&
                 isConsole(GetStdHandle(STD_OUTPUT_HANDLE)));
  takeOverSignals();
}

void checkRoomToStart() {
  // The console's screen copy and the first screens need about this much.
  constexpr SIZE_T kRoom = 2 * 1024 * 1024;
  void* room = VirtualAlloc(nullptr, kRoom, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (room == nullptr) startupFailure(err::OutOfMemory);
  VirtualFree(room, 0, MEM_RELEASE);
}

}  // namespace talvik
