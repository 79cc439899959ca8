// Code page 437: the PC display's glyph for every byte value.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvik {

/// The Unicode code point of byte `b`'s glyph (0 shows as a blank,
/// 01h as U+263A, 7Fh as U+2302, B3h as U+2502, ...).
char32_t cp437ToUnicode(std::uint8_t b);

/// The byte whose glyph is `codePoint`, if any (used for typed characters).
std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint);

/// The plain ASCII stand-in for byte `b`'s glyph where a character set
/// lacks it: the glyph itself from 20h to 7Eh, '+' for a box corner, '-' and
/// '|' for lines, '#' for a shade, an arrow as '<' '>' '^' 'v', a letter
/// without its accent; '?' where nothing plain comes close.
char asciiStandIn(std::uint8_t b);

/// Appends the UTF-8 form of `codePoint` to `out`; returns bytes written (1-4).
int encodeUtf8(char32_t codePoint, char* out);

}  // namespace talvik
