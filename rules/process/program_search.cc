/*
 * Reads the whole list so that the last match wins; the '=' must stand right after the name, so
 * PATH does not match "PATHEXT=...".
 */
#include "process/program_search.h"

namespace talvik {

std::optional<std::string> shellVariable(const std::vector<std::string>& environment,
                                         std::string_view name) {
  std::optional<std::string> value;
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        std::string_view(entry).substr(0, name.size()) == name) {
      value = entry.substr(name.size() + 1);
    }
  }
  return value;
}

}  // namespace talvik
