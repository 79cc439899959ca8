#include "services/run/signals.h"

#include <windows.h>

#include "services/run/termination.h"

namespace talvik {
namespace {

// Ctrl-C reaches the run as a key (processed input is off), Ctrl-Break
// only here: both are ignored, also while a command runs. The window
// closed, a logoff or a shutdown end the process once this returns.
BOOL WINAPI onControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      endRunFromConsoleClose();
      return FALSE;
  }
}

// A crash still leaves the console usable; the system then ends the run.
LONG WINAPI onCrash(EXCEPTION_POINTERS*) {
  endRunFromCrash();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void takeOverSignals() {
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
