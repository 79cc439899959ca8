// Code page 437 in UTF-8, which needs no conversion on either host.
#include "core/locale_glyphs.h"

#include <algorithm>

#include "core/cp437.h"

namespace talvik {

LocaleGlyphs::LocaleGlyphs() {
  for (int b = 0; b < 256; ++b) {
    char bytes[4];
    const int length = encodeUtf8(cp437ToUnicode(static_cast<std::uint8_t>(b)), bytes);
    set(static_cast<std::uint8_t>(b), std::string_view(bytes, static_cast<std::size_t>(length)));
  }
}

void LocaleGlyphs::set(std::uint8_t b, std::string_view bytes) {
  Glyph& glyph = glyphs_[b];
  glyph.length = std::min(bytes.size(), kMaxBytes);
  std::copy_n(bytes.data(), glyph.length, glyph.bytes);
}

}  // namespace talvik
