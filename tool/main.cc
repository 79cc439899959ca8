// talvik: brings back messages deleted from a Hudson message base.
#include "services/command.h"
#include "services/console.h"
#include "services/termination.h"
#include "tool/run.h"

int main(int argc, char** argv) {
  talvik::setCommandLine(argc, argv);
  talvik::startRun();
  talvik::openConsole();
  talvik::runTool();
}
