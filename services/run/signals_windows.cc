// The run's process on Windows: standard streams that are missing get NUL,
// the break keys never end the run, and closing the console window or
// logging off leaves the files synced and the console as found.
#include <windows.h>

#include "services/run/end_steps.h"
#include "services/core/errors.h"
#include "services/run/run_end.h"
#include "services/run/termination.h"

namespace talvik {
namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Ctrl-C reaches the run as a key (processed input is off), Ctrl-Break
// only here: both are ignored, also while a command runs. The window
// closed, a logoff or a shutdown end the process once this returns. The
// handler runs beside the run's own thread, which may be writing a record
// right then, so it leaves the files alone: what was written is the
// system's to keep whether the process ends or not.
BOOL WINAPI onControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      consoleEndSteps().restoreFromSignal();
      return FALSE;
  }
}

// A crash still leaves the console usable; the system then ends the run.
LONG WINAPI onCrash(EXCEPTION_POINTERS*) {
  consoleEndSteps().restoreFromSignal();
  return EXCEPTION_CONTINUE_SEARCH;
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

void checkRoomToStart() {
  // The console's screen copy and the first screens need about this much.
  constexpr SIZE_T kRoom = 2 * 1024 * 1024;
  void* room = VirtualAlloc(nullptr, kRoom, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (room == nullptr) startupFailure(err::OutOfMemory);
  VirtualFree(room, 0, MEM_RELEASE);
}

void startRun() {
  setInteractive(isConsole(GetStdHandle(STD_INPUT_HANDLE)) &&
                 isConsole(GetStdHandle(STD_OUTPUT_HANDLE)));
  SetConsoleCtrlHandler(onControlEvent, TRUE);
  SetUnhandledExceptionFilter(onCrash);
  // No dialogue box of the system's own for a failing disk: the failure
  // comes back to the run as an error.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// A command gets the break keys as the console delivers them; the handler
// above ignores them for the tool alone.
void restoreDefaultSignalsForChild() {}

// No job control on the Windows console.
void stopWithCommand() {}

}  // namespace talvik
