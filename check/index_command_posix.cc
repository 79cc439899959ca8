/*
 * Tells how the index command fares where the interpreter takes its command after -c: whether the
 * interpreter can run, which ramsg a PATH search finds, and what that ramsg needs. Only a ramsg
 * that runsDosbox() accepts goes on to describeBridge(), which looks for dosbox on PATH and for
 * RAMSG in the folder RA names.
 */
#include "check/index_command_host.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "check/host_file.h"
#include "check/names.h"
#include "services/process/program_search.h"

namespace talvik::check {
namespace {

// The bridge's place under an installation prefix (/usr/lib/talvik/bin/ramsg).
constexpr std::string_view kBridgeSuffix = "/talvik/bin/ramsg";
// Bounds the search of a large program: a mention of dosbox beyond the first 65536 bytes is not
// seen.
constexpr std::size_t kBridgeSniff = 64 * 1024;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The bridge installed with talvik, or any ramsg that runs dosbox.
bool runsDosbox(const std::string& ramsg) {
  char real[PATH_MAX];
  // Links are resolved first, so a /usr/bin/ramsg that points to /usr/lib/talvik/bin/ramsg is
  // known by its target. When realpath fails, the file's content decides.
  if (::realpath(ramsg.c_str(), real) != nullptr && endsWith(real, kBridgeSuffix)) return true;
  const ReadOnlyFile file(ramsg);
  if (!file.isOpen()) return false;
  std::string start(kBridgeSniff, '\0');
  const ssize_t got = file.readAt(reinterpret_cast<std::uint8_t*>(start.data()), start.size(), 0);
  // The test for got > 0 must come first, as -1 cast to an unsigned size would become a huge
  // length.
  return got > 0 && start.substr(0, static_cast<std::size_t>(got)).find("dosbox") != std::string::npos;
}

// The bridge starts RAMSG in the installation's folder, found as DOS finds
// a program there.
void describeBridge(const Text& raValue, Report& report) {
  report.line("bridge: this ramsg runs the installation's RAMSG in dosbox");
  if (const std::optional<std::string> dosbox = findOnPath("dosbox")) {
    report.line("dosbox: " + report.host(*dosbox));
  } else {
    report.warning("no dosbox on PATH, which the bridge needs",
                   "ramsg index would fail: there is no dosbox on PATH");
  }
  if (raValue.empty()) return;
  // The order matters: the first regular file found ends the search, so RAMSG.COM is shown even
  // where RAMSG.EXE lies beside it.
  for (const char* extension : {"COM", "EXE", "BAT"}) {
    const Place place = placeOf(raValue + "\\RAMSG." + extension);
    if (place.reached() && place.entry.exists && place.entry.facts.regular) {
      report.line(placeLine("RAMSG", place, report));
      return;
    }
  }
  report.warning("no RAMSG.COM, RAMSG.EXE or RAMSG.BAT in " + report.dos(raValue),
                 "ramsg index would fail: there is no RAMSG in " + report.dos(raValue));
}

}  // namespace

const char* const kIndexCommandArguments = " -c \"ramsg index\"";

bool interpreterRuns(const std::string& path) { return isExecutableFile(path); }

std::optional<std::string> findRamsg() { return findOnPath("ramsg"); }

void describeRamsg(const std::string& ramsg, const Text& raValue, Report& report) {
  if (runsDosbox(ramsg)) describeBridge(raValue, report);
}

}  // namespace talvik::check
