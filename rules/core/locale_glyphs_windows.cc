// On Windows the glyphs are UTF-8 alone: text goes to the console in
// UTF-16, so no table holds a conversion to release.
#include "core/locale_glyphs.h"

namespace talvik {

LocaleGlyphs::~LocaleGlyphs() = default;

}  // namespace talvik
