// RA, the variable that names the RemoteAccess folder.
#pragma once

#include <string>
#include <vector>

#include "core/text.h"

namespace talvik {

/// The value of the last environment entry whose upper-cased text begins
/// with "RA=", upper-cased; empty when there is none.
Text raValueFrom(const std::vector<std::string>& environment);

}  // namespace talvik
