// Code page 437 in a terminal's own character set: what each glyph becomes
// in UTF-8, in 8-bit sets and in multi-byte ones, and what a character typed
// in that set gives as a key.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cp437.h"
#include "core/locale_glyphs.h"
#include "services/console/key_decoder.h"

namespace talvik {
namespace {

using Keys = std::vector<Text>;

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// `bytes` in `codeset` read back as Unicode (UTF-32LE), by iconv alone.
std::optional<std::u32string> readBack(const char* codeset, std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-32LE", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes);
  char out[64];
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  char* outAt = out;
  std::size_t outLeft = sizeof out;
  const bool ok = iconv(cd, &inAt, &inLeft, &outAt, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  std::u32string text;
  for (char* at = out; at + 4 <= outAt; at += 4) {
    char32_t c = 0;
    for (int i = 3; i >= 0; --i) c = (c << 8) | static_cast<std::uint8_t>(at[i]);
    text.push_back(c);
  }
  return text;
}

bool iconvKnows(const char* codeset) {
  iconv_t cd = iconv_open("UTF-32LE", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

TEST(LocaleGlyphs, EachGlyphInTheBytesOfItsSet) {
  const LocaleGlyphs utf8;
  const LocaleGlyphs latin1("ISO-8859-1");
  const LocaleGlyphs koi8r("KOI8-R");
  const LocaleGlyphs ascii("ANSI_X3.4-1968");
  struct Row {
    std::uint8_t byte;
    const char* utf8;
    const char* latin1;
    const char* koi8r;
    const char* ascii;
  };
  // é, ß, £ and the box, shade and arrow glyphs; the blank-like ones.
  const Row rows[] = {
      {0x82, "\u00e9", "\xe9", "e", "e"},
      {0xE1, "\u00df", "\xdf", "?", "?"},
      {0x9C, "\u00a3", "\xa3", "?", "?"},
      // KOI8-R's box lines, shades and blocks lie from 80h to 9Fh, where a
      // terminal may take them as C1 controls: they show as stand-ins.
      {0xC4, "\u2500", "-", "-", "-"},
      {0xB0, "\u2591", "#", "#", "#"},
      {0xDA, "\u250c", "+", "+", "+"},
      {0xB3, "\u2502", "|", "|", "|"},
      {0xCD, "\u2550", "=", "\xa0", "="},
      {0xDB, "\u2588", "#", "#", "#"},
      {0xF8, "\u00b0", "\xb0", "?", "?"},
      {0xF4, "\u2320", "?", "?", "?"},
      {0xF5, "\u2321", "?", "?", "?"},
      {0x1A, "\u2192", ">", ">", ">"},
      {0x1B, "\u2190", "<", "<", "<"},
      {0x18, "\u2191", "^", "^", "^"},
      {0x19, "\u2193", "v", "v", "v"},
      {0x01, "\u263a", "?", "?", "?"},
      {0x7F, "\u2302", "?", "?", "?"},
      {0x00, " ", " ", " ", " "},
      {0xFF, "\u00a0", "\xa0", " ", " "},
      {0x41, "A", "A", "A", "A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(hex(std::string(1, static_cast<char>(row.byte))));
    EXPECT_EQ(hex(utf8.glyph(row.byte)), hex(row.utf8));
    EXPECT_EQ(hex(latin1.glyph(row.byte)), hex(row.latin1));
    EXPECT_EQ(hex(koi8r.glyph(row.byte)), hex(row.koi8r));
    EXPECT_EQ(hex(ascii.glyph(row.byte)), hex(row.ascii));
  }
  EXPECT_TRUE(utf8.utf8());
  EXPECT_FALSE(latin1.utf8());
}

TEST(LocaleGlyphs, EveryGlyphIsItselfOrAPlainStandInAndNeverAControl) {
  const char* const codesets[] = {"ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-15",
                                  "KOI8-R",     "KOI8-U",     "CP1251",     "CP1252",
                                  "IBM437",     "IBM850",     "GB18030",    "EUC-JP",
                                  "BIG5",       "ANSI_X3.4-1968"};
  for (const char* codeset : codesets) {
    SCOPED_TRACE(codeset);
    if (!iconvKnows(codeset)) continue;  // a slimmed-down iconv
    const LocaleGlyphs glyphs(codeset);
    int shownAsThemselves = 0;
    for (int value = 0; value < 256; ++value) {
      const auto b = static_cast<std::uint8_t>(value);
      SCOPED_TRACE(value);
      const std::string_view bytes = glyphs.glyph(b);
      ASSERT_FALSE(bytes.empty());
      for (char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        EXPECT_TRUE(byte >= 0x20 && (byte < 0x7F || byte > 0x9F)) << hex(bytes);
      }
      // Either the very glyph in this set, or its ASCII stand-in: never a
      // byte that means some other character here.
      const std::optional<std::u32string> read = readBack(codeset, bytes);
      ASSERT_TRUE(read.has_value()) << hex(bytes);
      if (*read == std::u32string(1, cp437ToUnicode(b))) {
        ++shownAsThemselves;
      } else {
        EXPECT_EQ(bytes, std::string(1, asciiStandIn(b)));
      }
    }
    // Every set here has ASCII and the blank, at the least.
    EXPECT_GE(shownAsThemselves, 0x7F - 0x20);
  }
  // IBM437 is code page 437 itself: its glyphs are their own bytes.
  if (iconvKnows("IBM437")) {
    const LocaleGlyphs cp437("IBM437");
    EXPECT_EQ(hex(cp437.glyph(0xC4)), "C4");
    EXPECT_EQ(hex(cp437.glyph(0xE1)), "E1");
    // Its accented letters from 80h to 9Fh would be C1 controls.
    EXPECT_EQ(cp437.glyph(0x82), "e");
  }
}

TEST(LocaleGlyphs, AnUnknownSetGetsPlainAscii) {
  const LocaleGlyphs unknown("NO-SUCH-SET-42");
  EXPECT_EQ(unknown.glyph(0x82), "e");
  EXPECT_EQ(unknown.glyph(0xC4), "-");
  EXPECT_EQ(unknown.glyph('x'), "x");
  EXPECT_EQ(unknown.readTyped("\xe9").cp437, 0);
}

TEST(LocaleGlyphs, StandInsArePlainAscii) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const char c = asciiStandIn(static_cast<std::uint8_t>(value));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F);
    if (value >= 0x20 && value < 0x7F) {
      EXPECT_EQ(c, value);
    }
  }
  const struct {
    std::uint8_t byte;
    char standIn;
  } rows[] = {{0xC9, '+'}, {0xBA, '|'}, {0xB2, '#'}, {0x10, '>'}, {0x11, '<'},
              {0x1E, '^'}, {0x1F, 'v'}, {0x80, 'C'}, {0xA5, 'N'}, {0xE3, '?'}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.byte));
    EXPECT_EQ(asciiStandIn(row.byte), row.standIn);
  }
}

// Every key `bytes` give, fed one byte a millisecond, then silence.
Keys typed(const LocaleGlyphs& glyphs, const std::string& bytes) {
  KeyDecoder decoder({}, glyphs);
  Millis now = 1000;
  for (char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), now++);
  decoder.tick(now + 1000);
  Keys keys;
  while (auto key = decoder.nextKey()) keys.push_back(*key);
  return keys;
}

TEST(LocaleGlyphs, TypedCharactersBecomeTheirCodePage437Byte) {
  struct Row {
    const char* name;
    const char* codeset;
    std::string bytes;
    Keys keys;
  };
  const Row rows[] = {
      {"Latin-1 e acute and pound", "ISO-8859-1", "\xe9\xa3y", {"\x82", "\x9c", "y"}},
      {"Latin-1 a character code page 437 lacks", "ISO-8859-1", "\xfe" "n", {"n"}},
      {"KOI8-R box line", "KOI8-R", "\x80y", {"\xc4", "y"}},
      {"KOI8-R Cyrillic letter", "KOI8-R", "\xc1y", {"y"}},
      {"plain ASCII takes no high byte", "ANSI_X3.4-1968", "\xe9\x80y", {"y"}},
      // The second byte of a GBK character is no Y of its own.
      {"GBK character with a Y inside", "GBK", "\x81Yn", {"n"}},
      {"GB18030 e acute", "GB18030", "\xa8\xa6y", {"\x82", "y"}},
      {"GB18030 four bytes", "GB18030", std::string("\x81\x30\x81\x30", 4) + "y", {"y"}},
      {"EUC-JP three bytes with N inside", "EUC-JP", "\x8f\xb0\xa1n", {"n"}},
      {"GBK lead then no trail byte", "GBK", "\x81\x7fy", {"\b", "y"}},
      // Mouse reports still go whole, whatever their coordinate bytes.
      {"mouse report in Latin-1", "ISO-8859-1", "\x1b[M \xe9\xd9y", {"y"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!iconvKnows(row.codeset)) continue;
    const LocaleGlyphs glyphs(row.codeset);
    EXPECT_EQ(typed(glyphs, row.bytes), row.keys);
  }
}

TEST(LocaleGlyphs, AMultiByteCharacterSplitAcrossReadsIsStillOne) {
  if (!iconvKnows("GBK")) GTEST_SKIP() << "iconv without GBK";
  const LocaleGlyphs gbk("GBK");
  KeyDecoder decoder({}, gbk);
  decoder.feed(0x81, 1000);
  EXPECT_EQ(decoder.nextKey(), std::nullopt);
  decoder.feed('Y', 1050);  // within the timeout: the rest of the character
  decoder.feed('y', 1060);
  EXPECT_EQ(decoder.nextKey(), Text("y"));
  EXPECT_EQ(decoder.nextKey(), std::nullopt);
  // A lead byte left alone past the timeout gives nothing; what follows
  // later counts on its own.
  decoder.feed(0x81, 2000);
  decoder.tick(2000 + KeyDecoder::kEscapeTimeout);
  decoder.feed('Y', 2200);
  EXPECT_EQ(decoder.nextKey(), Text("Y"));
}

TEST(LocaleGlyphs, UnderUtf8TheDecoderReadsUtf8) {
  const LocaleGlyphs utf8;
  EXPECT_EQ(typed(utf8, "\xc3\xa9\xe2\x94\x80y"), (Keys{"\x82", "\xc4", "y"}));
}

}  // namespace
}  // namespace talvik
