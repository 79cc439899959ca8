/*
 * Builds the variable name of a drive letter and looks up its value, with driveFolder treating an
 * empty value as unset.
 */
#include "installation/drive_variables.h"

#include "core/text.h"
#include "core/environment.h"

namespace talvik {

std::string driveVariable(char letter) { return std::string("TALVIK_DRIVE_") + upperCase(letter); }

std::optional<std::string> driveVariableValue(char letter) {
  return hostVariable(driveVariable(letter));
}

std::optional<std::string> driveFolder(char letter) {
  std::optional<std::string> value = driveVariableValue(letter);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> driveVariableInOtherCase(char letter,
                                                    const std::vector<std::string>& environment) {
  const std::string wanted = driveVariable(letter);
  for (const std::string& entry : environment) {
    const std::string name = entry.substr(0, entry.find('='));
    // The exact spelling is passed over, so a result is a misspelt name: for 'c',
    // "TALVIK_DRIVE_c=/x" gives "TALVIK_DRIVE_c", and "TALVIK_DRIVE_C=/x" gives nothing.
    if (name != wanted && upperCase(name) == wanted) return name;
  }
  return std::nullopt;
}

}  // namespace talvik
