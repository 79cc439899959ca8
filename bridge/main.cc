// ramsg: runs the RemoteAccess installation's own RAMSG (a DOS program) in
// dosbox without a window or sound, with the arguments it was given, so that
// the tool's "ramsg index" works on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "dos_path.h"
#include "dosbox.h"
#include "exit.h"
#include "locate.h"
#include "process/ramsg_probe.h"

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
  // The probe goes the way of "ramsg index" up to where that would write
  // its folder or start dosbox.
  const bool probe = argc == 2 && std::string_view(argv[1]) == talvik::kRamsgProbeOption;
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (probe) {
    startProbe();
    arguments = {"index"};
  } else {
    takeOverStopSignals();
  }
  thisRun().time = timeNow();
  thisRun().board = thisBoard();
  for (int i = 0; i < argc; ++i) thisRun().commandLine += (i > 0 ? " " : "") + std::string(argv[i]);
  const std::string dosbox = findDosbox();
  const Installation installation = findInstallation();
  checkDosboxReachesRamsg(installation);
  const talvik::Text tail = commandTail(arguments, installation);
  if (probe) answerProbeReady();
  finish(runRamsg(dosbox, installation, tail));
}
