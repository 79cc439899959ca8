// Programs found as a shell finds them, for tests that need one installed.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace talvik::test {

/// The first executable `program` in a folder of $PATH (/usr/bin:/bin
/// when it is not set); empty when there is none.
inline std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace talvik::test
