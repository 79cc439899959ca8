#include "check/index_command.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "check/host_file.h"
#include "check/names.h"
#include "services/process/interpreter.h"
#include "services/process/program_search.h"

namespace talvik::check {
namespace {

// The bridge's place under an installation prefix (/usr/lib/talvik/bin/ramsg).
constexpr std::string_view kBridgeSuffix = "/talvik/bin/ramsg";
constexpr std::size_t kBridgeSniff = 64 * 1024;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The bridge installed with talvik, or any ramsg that runs dosbox.
bool runsDosbox(const std::string& ramsg) {
  char real[PATH_MAX];
  if (::realpath(ramsg.c_str(), real) != nullptr && endsWith(real, kBridgeSuffix)) return true;
  const ReadOnlyFile file(ramsg);
  if (!file.isOpen()) return false;
  std::string start(kBridgeSniff, '\0');
  const ssize_t got = file.readAt(reinterpret_cast<std::uint8_t*>(start.data()), start.size(), 0);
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

void describeIndexCommand(const std::vector<std::string>& environment, const Text& raValue,
                          Report& report) {
  const Interpreter interpreter = interpreterFrom(environment);
  report.line("index command: " + report.host(interpreter.path) + " -c \"ramsg index\"" +
              (interpreter.fromComspec ? " (from COMSPEC)" : " (no COMSPEC entry)"));
  if (!isExecutableFile(interpreter.path)) {
    report.warning("the interpreter cannot be run; talvik would stop with \"Illegal function "
                   "call\" where it would run ramsg index, after the undeletes",
                   "it would stop with \"Illegal function call\" before ramsg index: COMSPEC "
                   "names no program that can run");
  }
  const std::optional<std::string> ramsg = findOnPath("ramsg");
  if (!ramsg) {
    report.warning("no ramsg on PATH; talvik would still say \" Finished\", but the index "
                   "would not be rebuilt",
                   "ramsg index would not run: there is no ramsg on PATH");
    return;
  }
  report.line("ramsg: " + report.host(*ramsg));
  if (runsDosbox(*ramsg)) describeBridge(raValue, report);
}

}  // namespace talvik::check
