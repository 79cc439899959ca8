// Byte texts: one byte per character and per screen cell, no character-set
// conversion anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvik {

using Text = std::string;

/// The byte that ends a DOS text file wherever it stands.
inline constexpr std::uint8_t kEndOfText = 0x1A;

/// Upper-cases a to z only; every other byte stays as it is.
inline char upperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Every byte as upperCase(char) does it.
inline Text upperCase(std::string_view text) {
  Text out(text);
  for (char& c : out) c = upperCase(c);
  return out;
}

/// A name as DOS and the host take it: it ends at its first NUL byte.
inline std::string_view untilNul(std::string_view name) {
  return name.substr(0, name.find('\0'));
}

inline std::uint8_t byteAt(std::string_view text, std::size_t index) {
  return static_cast<std::uint8_t>(text[index]);
}

}  // namespace talvik
