/*
 * Finds the mount point that matches the longest part of a path in the kernel's mount table, after
 * resolving symbolic links in the path.
 */
#include "bench/file_system.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace talvik::bench {
namespace {

bool isUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  // The prefix must end at a whole component: /mnt/a holds /mnt/a/x but not /mnt/ab. The root is
  // handled above because its slash is itself the separator.
  return path.rfind(mountPoint, 0) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

std::string fileSystemOf(const std::string& path) {
  std::error_code ignored;
  // On failure this is empty, and then only the root mount can match.
  const std::string real = std::filesystem::canonical(path, ignored).string();
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  std::string bestPoint;
  std::string bestType = "unknown";
  // The last of the longest matching mount points is the one in force.
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    if (isUnder(real, point) && point.size() >= bestPoint.size()) {
      bestPoint = point;
      bestType = type;
    }
  }
  return bestPoint.empty() ? bestType : bestType + " on " + bestPoint;
}

}  // namespace talvik::bench
