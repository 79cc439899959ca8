// How the sysop sets an environment variable in the host's own shell, for
// a fix that names a value: what they type must be what they mean.
#pragma once

#include <string>

namespace talvik::check {

/// "RA='C:\RA'" for a POSIX shell; "set RA=C:\RA" for cmd.exe, where a
/// quote would become part of the value.
std::string variableSetting(const std::string& name, const std::string& value);

}  // namespace talvik::check
