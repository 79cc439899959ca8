/*
 * Copies the process environment into strings that later changes to it cannot alter.
 */
#include "services/environment.h"

extern char** environ;

namespace talvik {

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  // A null entry ends the array; `environ` itself is null after clearenv().
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace talvik
