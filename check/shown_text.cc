#include "shown_text.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "core/cp437.h"

namespace talvik::check {
namespace {

bool isPrintableAscii(char32_t c) { return c >= 0x20 && c < 0x7F; }

// Controls (C0, DEL, C1), the separators that end a line wherever they
// stand, and the format characters that would reorder what follows them.
bool isShownUnicode(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c == 0x2028 || c == 0x2029) return false;
  if (c >= 0x202A && c <= 0x202E) return false;
  if (c >= 0x2066 && c <= 0x2069) return false;
  return c != 0x200E && c != 0x200F && c != 0x061C && c != 0xFEFF;
}

// A byte that a terminal acts on, whatever character the locale's set
// makes of it: C0, DEL, and C1 where 8-bit controls are taken.
bool isControlByte(std::uint8_t byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

// A lead byte's sequence length, the bits it carries and the smallest code
// point that needs that length (a smaller one would be an overlong form).
struct Lead {
  std::size_t length;
  char32_t bits;
  char32_t smallest;
};

Lead leadOf(std::uint8_t byte) {
  if (byte < 0x80) return {1, byte, 0};
  if ((byte & 0xE0) == 0xC0) return {2, byte & 0x1Fu, 0x80};
  if ((byte & 0xF0) == 0xE0) return {3, byte & 0x0Fu, 0x800};
  if ((byte & 0xF8) == 0xF0) return {4, byte & 0x07u, 0x10000};
  return {0, 0, 0};
}

// The length of the well-formed UTF-8 character at `at` and its code point,
// or 0 for a byte that begins none (overlong forms and surrogates included).
std::size_t utf8Character(std::string_view bytes, std::size_t at, char32_t& c) {
  const Lead lead = leadOf(static_cast<std::uint8_t>(bytes[at]));
  if (lead.length == 0 || at + lead.length > bytes.size()) return 0;
  c = lead.bits;
  for (std::size_t i = 1; i < lead.length; ++i) {
    const auto next = static_cast<std::uint8_t>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3Fu);
  }
  if (c < lead.smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return lead.length;
}

// The same for a character of any other set, through the C library's
// locale; 0 where it is none, or holds a byte a terminal would act on.
std::size_t localeCharacter(std::string_view bytes, std::size_t at, char32_t& c) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t length = std::mbrtowc(&wide, bytes.data() + at, bytes.size() - at, &state);
  if (length == 0 || length > bytes.size() - at) return 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (isControlByte(static_cast<std::uint8_t>(bytes[at + i]))) return 0;
  }
  if (!std::iswprint(static_cast<std::wint_t>(wide))) return 0;
  c = static_cast<char32_t>(wide);
  return length;
}

}  // namespace

std::string shownDosText(std::string_view bytes, Charset charset) {
  std::string out;
  for (const char byte : bytes) charset.glyphs().append(out, static_cast<std::uint8_t>(byte));
  return out;
}

std::string quotedDosText(std::string_view bytes, Charset charset) {
  std::string out = "\"";
  for (const char byte : bytes) {
    // By the byte, not the glyph bytes: a glyph of a multi-byte set may
    // hold a '\' of its own.
    if (byte == '"' || byte == '\\') out += '\\';
    charset.glyphs().append(out, static_cast<std::uint8_t>(byte));
  }
  return out + "\"";
}

std::string shownHostText(std::string_view hostText, Charset charset) {
  const std::string bytes = inOutputCharset(hostText);
  const bool utf8 = charset.glyphs().utf8();
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t c = static_cast<std::uint8_t>(bytes[at]);
    std::size_t length = 1;
    bool shown = isPrintableAscii(c);
    if (c >= 0x80) {
      length = utf8 ? utf8Character(bytes, at, c) : localeCharacter(bytes, at, c);
      shown = length > 0 && isShownUnicode(c);
    }
    // A byte that begins no character stands alone for its '?'.
    length = std::max<std::size_t>(length, 1);
    if (shown) {
      out.append(bytes.substr(at, length));
    } else {
      out += '?';
    }
    at += length;
  }
  return out;
}

}  // namespace talvik::check
