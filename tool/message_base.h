// Finding the message base: the installation directory from RA, the base
// directory from CONFIG.RA.
#pragma once

#include <optional>

#include "services/core/text.h"
#include "services/installation/base_directory.h"
#include "services/installation/ra_variable.h"

namespace talvik {

/// The message base directory, ending in "\". When the installation cannot
/// be found, none, once the screen says why.
std::optional<Text> locateMessageBase();

}  // namespace talvik
