#include <windows.h>

#include <algorithm>
#include <string_view>

#include "core/wide.h"
#include "files/dos_names.h"
#include "files/host_io.h"
#include "core/environment.h"
#include "process/program_search.h"

namespace talvik {
namespace {

// What cmd.exe tries a name without an extension with, where PATHEXT is unset.
constexpr std::string_view kDefaultExtensions = ".COM;.EXE;.BAT;.CMD";

// Windows has no execute permission of its own to test: a file is run.
bool isFile(const std::string& path) {
  HostFileFacts facts;
  return factsOfName(path.c_str(), true, facts) && facts.regular;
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

std::optional<std::string> findCommand(const std::string& name) {
  const std::string extensions = hostVariable("PATHEXT").value_or(std::string(kDefaultExtensions));
  std::string folders = ".";
  if (const std::optional<std::string> path = hostVariable("PATH")) folders += ";" + *path;
  std::optional<std::string> found;
  forEachEntry(folders, [&](const std::string& folder) {
    forEachEntry(extensions, [&](const std::string& extension) {
      const std::string candidate = joinPath(folder, name + extension);
      if (isFile(candidate)) found = candidate;
      return found.has_value();
    });
    return found.has_value();
  });
  return found;
}

std::optional<std::string> fullPath(const std::string& path) {
  const std::wstring wide = wideOf(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < full.size()) {
      full.resize(length);
      return cp437Of(full);
    }
    full.resize(length);
  }
}

}  // namespace talvik
