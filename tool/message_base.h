// Finding the message base: the installation directory from RA, the base
// directory from CONFIG.RA.
#pragma once

#include "core/text.h"
#include "installation/base_directory.h"
#include "installation/ra_variable.h"

namespace talvik {

/// The message base directory, ending in "\". When the installation cannot
/// be found, shows why and ends the run.
Text locateMessageBase();

}  // namespace talvik
