#include "services/run/startup.h"

#include "services/console/console.h"
#include "services/process/command.h"
#include "services/run/fatal_error.h"

namespace talvik {

void startUp(int argc, char** argv) {
  // Before anything can open a file or allocate.
  claimStandardDescriptors();
  takeOverUnhandledFailures();
  setCommandLine(argc, argv);
  startRun();
  checkRoomToStart();
  openConsole();
  consoleReady();
}

}  // namespace talvik
