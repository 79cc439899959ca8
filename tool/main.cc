// talvik: brings back messages deleted from a Hudson message base.
#include "services/run/startup.h"
#include "tool/run.h"

int main(int argc, char** argv) {
  talvik::startUp(argc, argv);
  talvik::runTool();
}
