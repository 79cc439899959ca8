/*
 * Joins name and value into one command, character for character.
 */
#include "check/setting.h"

namespace talvik::check {

std::string variableSetting(const std::string& name, const std::string& value) {
  return "set " + name + "=" + value;
}

}  // namespace talvik::check
