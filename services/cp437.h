// Code page 437: the PC display's glyph for every byte value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talvik {

/// The Unicode code point of byte `b`'s glyph (0 shows as a blank,
/// 01h as U+263A, 7Fh as U+2302, B3h as U+2502, ...).
char32_t cp437ToUnicode(std::uint8_t b);

/// The byte whose glyph is `codePoint`, if any (used for typed characters).
std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint);

/// Appends byte `b` as its glyph and nothing else: UTF-8 in a UTF-8 locale,
/// else plain ASCII, a blank for the blank-like glyphs and '?' for the rest.
void appendGlyph(std::string& out, std::uint8_t b, bool utf8);

/// Appends the UTF-8 form of `codePoint` to `out`; returns bytes written (1-4).
int encodeUtf8(char32_t codePoint, char* out);

}  // namespace talvik
