// Walks the header file, asks about every deleted header and undeletes the
// confirmed ones in place.
#pragma once

#include <cstdint>

#include "services/text.h"

namespace talvik {

/// Returns how many headers were undeleted. The count is wider than the
/// 16 bits a message base could suggest, so a huge run never wraps negative.
std::int32_t scanAndUndelete(const Text& headerPath);

}  // namespace talvik
