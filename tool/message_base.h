// Finding the message base: the installation directory from RA, the base
// directory from CONFIG.RA.
#pragma once

#include <optional>

// With the screens' texts that talvik-check quotes, for the screens here
// and the summary.
#include "core/screen_texts.h"
#include "core/text.h"
#include "installation/base_directory.h"
#include "installation/ra_variable.h"

namespace talvik {

/// The message base directory, ending in "\". When the installation cannot
/// be found, none, once the screen says why.
std::optional<Text> locateMessageBase();

}  // namespace talvik
