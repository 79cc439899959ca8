#include <string_view>

#include "check/host_file.h"
#include "check/index_command_host.h"
#include "services/core/text.h"
#include "services/files/dos_names.h"
#include "services/process/environment.h"

namespace talvik::check {
namespace {

// What cmd.exe tries a name without an extension with, where PATHEXT is unset.
constexpr std::string_view kDefaultExtensions = ".COM;.EXE;.BAT;.CMD";

bool isFile(const std::string& path) {
  const HostEntry entry = hostEntry(path);
  return entry.exists && entry.facts.regular;
}

// The entries of a list such as PATH or PATHEXT, quotes taken off; empty
// entries left out, as cmd.exe leaves them out.
template <typename Each>
void forEachEntry(std::string_view list, Each each) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    std::string entry;
    for (const char c : list.substr(start, end - start)) {
      if (c != '"') entry += c;
    }
    if (!entry.empty() && each(entry)) return;
    start = end + 1;
  }
}

}  // namespace

const char* const kIndexCommandArguments = " /c ramsg index";

// Windows has no execute permission of its own to test: a file is run.
bool interpreterRuns(const std::string& path) { return isFile(path); }

// The current folder first, then each PATH folder, each with every
// extension of PATHEXT in turn.
std::optional<std::string> findRamsg() {
  const std::string extensions = hostVariable("PATHEXT").value_or(std::string(kDefaultExtensions));
  std::string folders = ".";
  if (const std::optional<std::string> path = hostVariable("PATH")) folders += ";" + *path;
  std::optional<std::string> found;
  forEachEntry(folders, [&](const std::string& folder) {
    forEachEntry(extensions, [&](const std::string& extension) {
      const std::string candidate = joinPath(folder, "ramsg" + extension);
      if (isFile(candidate)) found = candidate;
      return found.has_value();
    });
    return found.has_value();
  });
  return found;
}

// RAMSG itself runs on the computer: nothing between.
void describeRamsg(const std::string&, const Text&, Report&) {}

}  // namespace talvik::check
