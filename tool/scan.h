// Walks the header file, asks about every deleted header and undeletes the
// confirmed ones in place.
#pragma once

#include <cstdint>

#include "core/text.h"
#include "message_header.h"

namespace talvik {

/// The question's screen: the header's fields, its area, the question.
void showHeader(const HeaderView& view);
/// Waits for Y or N, in either case; true for Y.
bool askUndelete();

/// Returns how many headers were undeleted. The count is wider than the
/// 16 bits a message base could suggest, so a huge run never wraps negative.
std::int32_t scanAndUndelete(const Text& headerPath);

}  // namespace talvik
