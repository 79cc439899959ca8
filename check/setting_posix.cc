#include "check/setting.h"

namespace talvik::check {

// Single quotes keep a backslash as it is; a quote inside is closed,
// escaped and reopened.
std::string variableSetting(const std::string& name, const std::string& value) {
  std::string quoted = "'";
  for (const char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return name + "=" + quoted + "'";
}

}  // namespace talvik::check
