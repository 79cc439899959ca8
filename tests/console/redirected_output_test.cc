// Console text as plain bytes when standard output is not a terminal.
#include <gtest/gtest.h>

#include "core/cp437.h"
#include "core/locale_glyphs.h"
#include "services/console/redirected_output.h"

namespace talvik {
namespace {

TEST(RedirectedOutput, LineEndsAreCrLfAndItemsAreNeverSplit) {
  RedirectedOutput out(80);
  std::string bytes;
  out.writeItem(" Subject : ", bytes);
  out.writeItem(std::string(70, 's'), bytes);  // does not fit: line end first
  out.endLine(bytes);
  out.writeItem(std::string(100, 'x'), bytes);  // at the start of a line: whole
  out.endLine(bytes);
  EXPECT_EQ(bytes, " Subject : \r\n" + std::string(70, 's') + "\r\n" + std::string(100, 'x') + "\r\n");
}

TEST(RedirectedOutput, LineFeedAndCarriageReturnInsideTextBecomeCrLf) {
  RedirectedOutput out(80);
  std::string bytes;
  out.writeItem("a\nb\rc\x0c\x07", bytes);
  EXPECT_EQ(bytes, "a\r\nb\r\nc\x0c\x07");
  EXPECT_EQ(out.used(), 3);
}

TEST(RedirectedOutput, CountsFromTheLastLineEnd) {
  RedirectedOutput out(10);
  std::string bytes;
  out.writeItem("12345", bytes);
  out.writeItem("6789", bytes);   // 5 used, 4 fit in 10
  out.writeItem("ab", bytes);     // 9 used: does not fit
  out.writeItem("", bytes);       // the empty item never breaks
  EXPECT_EQ(bytes, "123456789\r\nab");
  std::string tabbed;
  RedirectedOutput tabs(10);
  tabs.writeItem("\t", tabbed);
  EXPECT_EQ(tabs.used(), 8);
}

TEST(RedirectedOutput, APlainTerminalGetsGlyphsAndTheSameLines) {
  const LocaleGlyphs utf8;
  const LocaleGlyphs ascii("ANSI_X3.4-1968");
  struct Case {
    const char* name;
    const LocaleGlyphs* glyphs;  // none: a file or a pipe
    std::string item;
    std::string bytes;
    int used;
  };
  const Case cases[] = {
      {"file keeps escapes", nullptr, "\x1b[31m\x1b]0;t\x07", "\x1b[31m\x1b]0;t\x07", 11},
      {"escape as glyph", &utf8, "\x1b[31m", "\u2190[31m", 5},
      {"escape as a plain arrow", &ascii, "\x1b[31m", "<[31m", 5},
      {"bell still rings", &utf8, "a\x07" "b", "a\x07" "b", 3},
      {"line ends stay CR LF", &utf8, "a\nb\rc", "a\r\nb\r\nc", 1},
      {"tab as blanks", &utf8, "ab\tc", "ab      c", 9},
      {"form feed and byte 0", &utf8, std::string("\x0c\0\x08", 3), "\u2640 \u25d8", 3},
      {"high bytes", &utf8, "\xb3\x7f\xff", "\u2502\u2302\u00a0", 3},
      {"high bytes in plain ASCII", &ascii, "\xb3\x7f\xff" "A\xfa", "|? A.", 5},
      {"C1 controls", &utf8, "\x9b\x9d", "\u00a2\u00a5", 2},
      {"C1 controls in plain ASCII", &ascii, "\x9b\x9d", "cY", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RedirectedOutput out = c.glyphs ? RedirectedOutput(80, *c.glyphs) : RedirectedOutput(80);
    std::string bytes;
    out.writeItem(c.item, bytes);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(out.used(), c.used);
  }
}

TEST(RedirectedOutput, AGlyphCountsAsOneCharacterForTheLineBreak) {
  // Multi-byte glyphs must not make an item look longer than it is.
  const LocaleGlyphs utf8;
  RedirectedOutput out(10, utf8);
  std::string bytes;
  out.writeItem("\xb3\xb3\xb3\xb3\xb3", bytes);
  out.writeItem("\xc4\xc4\xc4\xc4\xc4", bytes);  // 5 used, 5 fit in 10
  out.writeItem("x", bytes);                      // full: line end first
  EXPECT_EQ(bytes, "\u2502\u2502\u2502\u2502\u2502\u2500\u2500\u2500\u2500\u2500\r\nx");
}

}  // namespace
}  // namespace talvik
