#include "shown_text.h"

#include "core/cp437.h"
#include "core/wide.h"

namespace talvik::check {

// Every glyph as its Unicode character: the console is written in UTF-16
// and a file in UTF-8, whatever the code pages say.
Charset localeCharset() {
  static const LocaleGlyphs utf8;
  return Charset(utf8);
}

// Through the host's own UTF-16 form, so that an escaped character comes
// back as itself. A half of a surrogate pair alone is no character: a
// control stands for it, which the shown text makes a '?'.
std::string inOutputCharset(std::string_view hostText) {
  const std::wstring wide = wideOf(hostText);
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00u);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0x1A;
    }
    char encoded[4];
    out.append(encoded, static_cast<std::size_t>(encodeUtf8(c, encoded)));
  }
  return out;
}

}  // namespace talvik::check
