// talvik: brings back messages deleted from a Hudson message base.
#include "services/process/command.h"
#include "services/console/console.h"
#include "services/run/termination.h"
#include "tool/run.h"

int main(int argc, char** argv) {
  // Before anything can open a file or allocate.
  talvik::claimStandardDescriptors();
  talvik::takeOverUnhandledFailures();
  talvik::setCommandLine(argc, argv);
  talvik::startRun();
  talvik::checkRoomToStart();
  talvik::openConsole();
  talvik::consoleReady();
  talvik::runTool();
}
