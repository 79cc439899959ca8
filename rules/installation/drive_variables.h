// Drive letters on a host without them: TALVIK_DRIVE_X names the host
// folder that stands for drive X:.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvik {

/// "TALVIK_DRIVE_C" for 'c' or 'C'.
std::string driveVariable(char letter);

/// The variable's value as set, empty included; nothing where it is unset.
std::optional<std::string> driveVariableValue(char letter);

/// The drive's host folder: the value, where it is set and not empty.
std::optional<std::string> driveFolder(char letter);

/// The name of an entry in `environment` that is the drive's variable in
/// another letter case ("TALVIK_DRIVE_c"), which a host with names in one
/// case does not take for it.
std::optional<std::string> driveVariableInOtherCase(char letter,
                                                    const std::vector<std::string>& environment);

}  // namespace talvik
