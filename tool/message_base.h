// Finding the message base: the installation directory from RA, the base
// directory from CONFIG.RA.
#pragma once

// With the screens' texts that talvik-check quotes, for the screens here
// and the summary.
#include "core/screen_texts.h"
#include "core/text.h"
#include "installation/base_directory.h"
#include "installation/ra_variable.h"

namespace talvik {

/// The message base directory, ending in "\". When the installation cannot
/// be found, shows why and ends the run.
Text locateMessageBase();

}  // namespace talvik
