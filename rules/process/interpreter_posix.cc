/*
 * Stops at the first COMSPEC= entry, so even an empty value there wins over /bin/sh.
 */
#include "process/interpreter.h"

namespace talvik {

Interpreter interpreterFrom(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.rfind("COMSPEC=", 0) == 0) return {entry.substr(8), true};
  }
  return {"/bin/sh", false};
}

}  // namespace talvik
