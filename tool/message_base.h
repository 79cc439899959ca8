// Finding the message base: the installation directory from RA, the base
// directory from CONFIG.RA.
#pragma once

#include <string>
#include <vector>

#include "services/core/text.h"

namespace talvik {

/// The value of the last environment entry whose upper-cased text begins
/// with "RA=", upper-cased; empty when there is none.
Text raValueFrom(const std::vector<std::string>& environment);

/// The base directory field made to end in "\" and carry a drive: a field
/// without drive or leading "\" is taken from the root of the installation's
/// drive (the first two characters of `raValue`).
Text normaliseBaseDirectory(Text field, const Text& raValue);

/// The message base directory, ending in "\". When the installation cannot
/// be found, shows why and ends the run.
Text locateMessageBase();

}  // namespace talvik
