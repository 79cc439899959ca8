#include "core/wide.h"

#include <windows.h>

#include <cstring>
#include <optional>

#include "core/cp437.h"

namespace talvik {

namespace {

// A character that code page 437 lacks (in a folder of the user's, say)
// travels as ESC and its four hexadecimal digits, so that a host name comes
// back whole. So does one whose byte is a control byte's glyph (a section
// sign, a heart), which wideOf keeps a control, and DEL, whose byte is the
// house. Only such a character is made of them again: no DOS name can
// spell a separator, a dot or a letter this way, and a control is no
// name's character on Windows anyway.
constexpr char kEscape = '\x1B';
constexpr std::size_t kEscapeLength = 5;
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool travelsEscaped(wchar_t c) {
  if (c < 0x80) return c == 0x7F;
  const std::optional<std::uint8_t> b = unicodeToCp437(static_cast<char32_t>(c));
  return !b || *b < 0x20;
}

// The character that `text` spells from its start as ESC and four digits.
std::optional<wchar_t> escapedAt(std::string_view text) {
  if (text.size() < kEscapeLength || text[0] != kEscape) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 1; i < kEscapeLength; ++i) {
    const char* digit = std::strchr(kHexDigits, text[i]);
    if (text[i] == '\0' || digit == nullptr) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit - kHexDigits);
  }
  const auto c = static_cast<wchar_t>(value);
  if (!travelsEscaped(c)) return std::nullopt;
  return c;
}

}  // namespace

std::wstring wideOf(std::string_view cp437) {
  std::wstring wide;
  wide.reserve(cp437.size());
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    if (const std::optional<wchar_t> escaped = escapedAt(cp437.substr(i))) {
      wide.push_back(*escaped);
      i += kEscapeLength - 1;
      continue;
    }
    const auto b = static_cast<unsigned char>(cp437[i]);
    wide.push_back(b < 0x20 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(cp437ToUnicode(b)));
  }
  return wide;
}

std::string cp437Of(std::wstring_view wide) {
  std::string bytes;
  bytes.reserve(wide.size());
  for (wchar_t c : wide) {
    if (travelsEscaped(c)) {
      bytes.push_back(kEscape);
      for (int shift = 12; shift >= 0; shift -= 4) bytes.push_back(kHexDigits[(c >> shift) & 15]);
    } else if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else {
      bytes.push_back(static_cast<char>(*unicodeToCp437(static_cast<char32_t>(c))));
    }
  }
  return bytes;
}

}  // namespace talvik
