// The native ramsg: "ramsg index" rebuilds the board's index as
// talvik-index does, so that talvik brings a message back on a machine
// without DOS. Every other command is the board's own RAMSG's, which only
// the dosbox bridge runs.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "rebuild.h"
#include "files/host_io.h"
#include "process/ramsg_probe.h"

namespace {

// What the bridge would refuse with, too.
constexpr int kRefused = 125;

// DOS takes a command in any letter case.
bool isIndexCommand(std::string_view argument) {
  std::string lower;
  for (char c : argument) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "index";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvik;
  claimStandardDescriptors();
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == kRamsgProbeOption) {
    const std::optional<std::string> refusal = index::rebuildRefusal();
    std::fputs(ramsgProbeText(RamsgKind::Native, refusal.value_or("")).c_str(), stdout);
    return refusal ? kRefused : 0;
  }
  if (argc == 2 && isIndexCommand(first)) return index::rebuildIndex("ramsg");
#ifdef _WIN32
  constexpr const char* kOther = "the DOSBox ramsg.cmd, %s, which runs RAMSG in DOSBox";
#else
  constexpr const char* kOther = "the bridge, %s, which runs RAMSG in dosbox";
#endif
  const std::string other =
      "ramsg: this is talvik's native ramsg, which runs \"ramsg index\" alone: "
      "it rebuilds the index without the board's RAMSG. For the board's own "
      "RAMSG and its other commands, run " +
      std::string(kOther) + ".\n";
  std::fprintf(stderr, other.c_str(), installedRamsg(RamsgKind::Bridge).c_str());
  return kRefused;
}
