// ramsg: runs the RemoteAccess installation's own RAMSG (a DOS program) in
// dosbox without a window or sound, with the arguments it was given, so that
// the tool's "ramsg index" works on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bridge/dos_path.h"
#include "bridge/dosbox.h"
#include "bridge/exit.h"
#include "bridge/installation.h"

namespace {

// A closed standard descriptor would be taken by the next file opened.
void keepStandardDescriptorsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvik::bridge;
  keepStandardDescriptorsOpen();
  takeOverStopSignals();
  thisRun().time = timeNow();
  thisRun().board = thisBoard();
  for (int i = 0; i < argc; ++i) thisRun().commandLine += (i > 0 ? " " : "") + std::string(argv[i]);
  const std::string dosbox = findDosbox();
  const Installation installation = findInstallation();
  checkDosboxReachesRamsg(installation);
  const talvik::Text tail =
      commandTail(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), installation);
  finish(runRamsg(dosbox, installation, tail));
}
