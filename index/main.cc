// talvik-index: rebuilds the board's index (MSGIDX.BBS, MSGTOIDX.BBS and
// MSGINFO.BBS) from MSGHDR.BBS natively, without the board's own RAMSG.
#include <cstdio>
#include <string_view>

#include "rebuild.h"
#include "files/host_io.h"

namespace {

constexpr const char* kVersion = "1.0";

// Printed with fputs and not as a format, so a percent sign here would need no doubling.
constexpr const char* kHelp =
    "Usage: talvik-index [--help | --version]\n"
    "Rebuilds the index of the RemoteAccess message base that RA, the drive\n"
    "variables and CONFIG.RA name, as talvik finds it: MSGIDX.BBS, MSGTOIDX.BBS\n"
    "and MSGINFO.BBS made to agree with MSGHDR.BBS, which is only read. It\n"
    "takes the lock the board's programs take, replaces each file that\n"
    "differs whole (a new file beside it, synced, renamed over it) and\n"
    "leaves a file that agrees as it is; then it says per file what it\n"
    "changed and that the index agrees with the headers.\n"
    "\n"
    "Exit status: 0 when done or nothing was needed, 1 when it refused or\n"
    "failed, 2 on a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything here prints or opens a file.
  talvik::claimStandardDescriptors();
  // Also covers an argc of 0, where argv[1] must not be read. The name passed on starts the error
  // messages and is the command the user is told to run again.
  if (argc <= 1) return talvik::index::rebuildIndex("talvik-index");
  const std::string_view argument = argv[1];
  // A second argument is refused even after a known one: "--help --version" ends with status 2,
  // and nothing is rebuilt.
  if (argc > 2 || (argument != "--help" && argument != "--version")) {
    std::fprintf(stderr, "talvik-index: unknown argument\nTry 'talvik-index --help'.\n");
    return 2;
  }
  if (argument == "--help") {
    std::fputs(kHelp, stdout);
  } else {
    std::printf("talvik-index %s\n", kVersion);
  }
  return 0;
}
