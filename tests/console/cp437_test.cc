#include "core/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "core/locale_glyphs.h"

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

// The PC's display, row by row as its character chart shows it: byte
// 16 * row + column. Written as the glyphs themselves, with the look-alikes
// (micro and mu, sharp s and beta, the two dots) spelt as code points.
constexpr const char32_t* kChart[16] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",  // 00 blank, faces, suits, bullets, gender signs, notes, sun
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  // 10 pointers, arrows, right angle, triangles
    U" !\"#$%&'()*+,-./",  // 20 ASCII punctuation
    U"0123456789:;<=>?",  // 30 digits
    U"@ABCDEFGHIJKLMNO",  // 40 capitals
    U"PQRSTUVWXYZ[\\]^_",  // 50
    U"`abcdefghijklmno",  // 60 small letters
    U"pqrstuvwxyz{|}~⌂",  // 70 ... and the house
    U"ÇüéâäàåçêëèïîìÄÅ",  // 80 accented letters
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 90 ... currency, the florin
    U"áíóúñÑªº¿⌐¬½¼¡«»",  // A0 ... ordinals, inverted marks, fractions, guillemets
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // B0 shades, lines, corners and joints
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // C0
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // D0 ... blocks and halves
    U"α\u00DFΓπΣσ\u00B5τΦΘΩδ∞φε∩",  // E0 Greek, sharp s, micro, infinity, intersection
    U"≡±≥≤⌠⌡÷≈°\u2219\u00B7√ⁿ²■\u00A0",  // F0 maths, degrees, dots, superscripts, square, no-break space
};

TEST(Cp437, EveryByteShowsItsGlyphOfThePcChart) {
  const LocaleGlyphs utf8Terminal;
  for (int row = 0; row < 16; ++row) {
    const std::u32string_view glyphs(kChart[row]);
    ASSERT_EQ(glyphs.size(), 16u) << "chart row " << row;
    for (int column = 0; column < 16; ++column) {
      const auto b = static_cast<std::uint8_t>(16 * row + column);
      SCOPED_TRACE(static_cast<int>(b));
      EXPECT_EQ(cp437ToUnicode(b), glyphs[column]);
      // And so on the screen of a UTF-8 terminal.
      EXPECT_EQ(utf8Terminal.glyph(b), utf8(glyphs[column]));
    }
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
