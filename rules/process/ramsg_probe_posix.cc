/*
 * Locates a ramsg by starting from the running program's own folder, so an installation that was
 * moved and a build tree both work. That folder is joined to each relative place for the kind in
 * turn, and the first executable file found is the answer. The compiled-in prefix serves when
 * nothing matches or the folder is unknown.
 */
#include <unistd.h>

#include <climits>
#include <span>
#include <string>

#include "process/program_search.h"
#include "process/ramsg_probe.h"

#ifndef TALVIK_INSTALL_PREFIX
#define TALVIK_INSTALL_PREFIX "/usr"
#endif

namespace talvik {
namespace {

std::string ownFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string takes its length from n.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

std::string installedRamsg(RamsgKind kind) {
  // Relative to talvik, talvik-check and talvik-index (bin/ or the build
  // folder), to the bridge (lib/talvik/bin/ or the build's bridge/bin/) and
  // to the native ramsg (lib/talvik/native/ or the build's native/).
  static constexpr const char* kBridgePlaces[] = {"/../lib/talvik/bin/ramsg", "/bridge/bin/ramsg",
                                                  "/../../../lib/talvik/bin/ramsg",
                                                  "/../bridge/bin/ramsg"};
  static constexpr const char* kNativePlaces[] = {"/../lib/talvik/native/ramsg", "/../native/ramsg",
                                                  "/native/ramsg", "/../../native/ramsg"};
  const std::string folder = ownFolder();
  if (!folder.empty()) {
    for (const char* place : kind == RamsgKind::Bridge ? std::span<const char* const>(kBridgePlaces)
                                                         : std::span<const char* const>(kNativePlaces)) {
      const std::string candidate = folder + place;
      if (!isExecutableFile(candidate)) continue;
      char real[PATH_MAX];
      // Started from /usr/bin, the first bridge place becomes /usr/lib/talvik/bin/ramsg here; if
      // realpath fails, the path with its ".." is returned.
      return ::realpath(candidate.c_str(), real) != nullptr ? std::string(real) : candidate;
    }
  }
  return std::string(TALVIK_INSTALL_PREFIX) +
         (kind == RamsgKind::Bridge ? "/lib/talvik/bin/ramsg" : "/lib/talvik/native/ramsg");
}

}  // namespace talvik
