#include "services/core/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace talvik {
namespace {

std::string utf8(char32_t codePoint) {
  char bytes[4];
  const int length = encodeUtf8(codePoint, bytes);
  return std::string(bytes, static_cast<std::size_t>(length));
}

TEST(Cp437, GlyphsOfSelectedBytes) {
  const struct {
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x03, U'♥'}, {0x08, U'◘'}, {0x0A, U'◙'},
      {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'},
      {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB3, U'│'}, {0xC9, U'╔'},
      {0xDB, U'█'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'},
      {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph);
  }
}

TEST(Cp437, AsciiRangeIsItself) {
  for (int b = 0x20; b <= 0x7E; ++b) {
    EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b));
  }
}

TEST(Cp437, EveryByteFromOneRoundTripsThroughItsGlyph) {
  std::set<char32_t> glyphs;
  for (int b = 1; b <= 255; ++b) {
    SCOPED_TRACE(b);
    const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(glyph, U' ');  // never a control code on the terminal
    glyphs.insert(glyph);
    EXPECT_EQ(unicodeToCp437(glyph), static_cast<std::uint8_t>(b));
  }
  EXPECT_EQ(glyphs.size(), 255u);
}

TEST(Cp437, CodePointsWithoutAGlyphHaveNoByte) {
  for (char32_t codePoint : {U'\0', U'\r', U'\x1B', U'€', U'ő', U'\U0001F600'}) {
    SCOPED_TRACE(static_cast<unsigned>(codePoint));
    EXPECT_FALSE(unicodeToCp437(codePoint).has_value());
  }
}

TEST(Cp437, EncodeUtf8AtEachLengthBoundary) {
  const struct {
    char32_t codePoint;
    const char* bytes;
  } cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2502, "\xE2\x94\x82"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},    // a surrogate is no character
      {0x110000, "\xEF\xBF\xBD"},  // beyond Unicode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
    EXPECT_EQ(utf8(c.codePoint), c.bytes);
  }
}

}  // namespace
}  // namespace talvik
