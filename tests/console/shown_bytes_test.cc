// Header fields are bytes from the message base, written by whoever posted
// the message. Whatever the terminal type, each byte shows as its glyph: a
// field full of terminal sequences must not set the title, switch screens,
// hide the cursor or leave the shell in colour after the run.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cp437.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

// A title, the alternate screen and a red pen, each closed as a terminal
// expects; the cursor hidden and autowrap off.
const std::string kSubject = "\x1b]0;pwned\x07\x1b[?1049h\x1b[31mred";
const std::string kRecipient = "\x1b[?25l\x1b[?7lBert";

struct TerminalCase {
  const char* term;
  const char* lang;
  const char* subjectShown;  // how the subject row reads back, UTF-8
};

// ESC is the glyph of 1Bh, an arrow, plain '<' where the set has no arrows;
// BEL rings the bell on a screen and on a plain terminal alike and leaves
// no cell.
const TerminalCase kCases[] = {
    {"dumb", "C.UTF-8", " Subject : \u2190]0;pwned\u2190[?1049h\u2190[31mred"},
    {"dumb", "C", " Subject : <]0;pwned<[?1049h<[31mred"},
    {"no-such-terminal", "C.UTF-8", " Subject : \u2190]0;pwned\u2190[?1049h\u2190[31mred"},
    {"vt100", "C.UTF-8", " Subject : \u2190]0;pwned\u2190[?1049h\u2190[31mred"},
    {"vt100", "C", " Subject : <]0;pwned<[?1049h<[31mred"},
    {"xterm-256color", "C.UTF-8", " Subject : \u2190]0;pwned\u2190[?1049h\u2190[31mred"},
};

// The row and column of `text` on the screen, 1-based.
std::optional<std::pair<int, int>> find(const PtySession& s, const std::string& text, int rows) {
  for (int row = 1; row <= rows; ++row) {
    const std::size_t at = s.rowText(row).find(text);
    if (at != std::string::npos) return std::make_pair(row, static_cast<int>(at) + 1);
  }
  return std::nullopt;
}

TEST(ShownBytes, SequencesInAHeaderShowAsGlyphsOnEveryTerminalType) {
  for (const TerminalCase& c : kCases) {
    SCOPED_TRACE(std::string("TERM=") + c.term + " LANG=" + c.lang);
    Installation inst;
    demo::HeaderFields header = kDeletedHeader;
    header.to = kRecipient;
    header.subject = kSubject;
    inst.writeHeaders({header});
    PtyOptions options = toolBehindShell(inst, "MARK");
    options.env = withEntry(options.env, "TERM", std::string("TERM=") + c.term);
    options.env = withEntry(options.env, "LANG", std::string("LANG=") + c.lang);
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
    EXPECT_TRUE(s.waitForText(c.subjectShown)) << s.screenText();
    s.send("n");
    ASSERT_EQ(s.waitExit(), 0) << s.screenText();

    EXPECT_EQ(s.title(), std::nullopt);
    EXPECT_FALSE(s.usedAlternateScreen());
    EXPECT_NE(s.screenText().find(" No messages undeleted"), std::string::npos) << s.screenText();
    EXPECT_TRUE(terminalAsFound(s, modesBehindShell()));
    // The shell's mark comes in the terminal's own pen.
    const auto mark = find(s, "MARK", 25);
    ASSERT_TRUE(mark.has_value()) << s.screenText();
    EXPECT_TRUE(s.cellFg(mark->first, mark->second).isDefault);
    EXPECT_TRUE(s.cellBg(mark->first, mark->second).isDefault);
    // Nothing of the fields reaches the terminal as a sequence.
    for (const char* sequence : {"\x1b]", "\x1b[?1049h", "\x1b[31m", "\x1b[?25lB"}) {
      EXPECT_EQ(s.rawOutput().find(sequence), std::string::npos);
    }
  }
}

TEST(ShownBytes, APlainTerminalGetsAGlyphForEveryByteButTheLineEnds) {
  // Every byte value but 7, 9, 10 and 13, a subject's worth at a time: each
  // shows as its glyph, one cell apiece, in the order written.
  std::vector<demo::HeaderFields> headers;
  std::vector<std::string> rows;
  for (int first = 0; first < 256; first += 64) {
    demo::HeaderFields h = kDeletedHeader;
    h.subject.clear();
    std::string shown = " Subject : ";
    for (int b = first; b < first + 64; ++b) {
      if (b == 7 || b == 9 || b == 10 || b == 13) continue;
      h.subject += static_cast<char>(b);
      char glyph[4];
      shown.append(glyph, static_cast<std::size_t>(
                              encodeUtf8(cp437ToUnicode(static_cast<std::uint8_t>(b)), glyph)));
    }
    headers.push_back(h);
    rows.push_back(shown);
  }
  Installation inst;
  inst.writeHeaders(headers);
  PtyOptions options = inst.toolOptions();
  options.env = withEntry(options.env, "TERM", "TERM=dumb");
  PtySession s(options);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(s.waitForText(row + "\n Message area # 1")) << s.screenText();
    s.send("n");
  }
  ASSERT_EQ(s.waitExit(), 0);
  // Bytes below 20h and 7Fh reach the terminal only as CR LF; bytes from
  // 80h up only inside UTF-8 sequences.
  const std::string& raw = s.rawOutput();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    if (byte == '\r' || byte == '\n') continue;
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F)
        << "control " << static_cast<int>(byte) << " at " << i;
  }
}

}  // namespace
}  // namespace talvik::test
