/*
 * Host text already serves as output text and is copied unchanged.
 */
#include "shown_text.h"

namespace talvik::check {

Charset localeCharset() { return Charset(localeGlyphs()); }

std::string inOutputCharset(std::string_view hostText) { return std::string(hostText); }

}  // namespace talvik::check
