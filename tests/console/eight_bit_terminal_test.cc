// Header bytes under an 8-bit locale whose character set puts code page 437
// glyphs at 80h to 9Fh (IBM437 itself, IBM850): those bytes are the C1
// controls of an 8-bit terminal (DCS 90h, SOS 98h, ST 9Ch, OSC 9Dh, PM 9Eh,
// APC 9Fh, and cursor moves such as IND 84h, NEL 85h, RI 8Dh). Passed
// through as glyphs, a subject sets the window title or hides text. The
// screen is read back in libvterm run as an 8-bit terminal (UTF-8 off).
#include <vterm.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"

namespace talvik::test {
namespace {

// An 8-bit terminal fed `bytes`: the title it was given and its rows.
struct EightBitScreen {
  std::optional<std::string> title;
  std::vector<std::string> rows;
};

int takeTitle(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_TITLE) {
    static_cast<EightBitScreen*>(user)->title = value->string ? value->string : "";
  }
  return 1;
}

EightBitScreen showOnEightBitTerminal(const std::string& bytes) {
  EightBitScreen shown;
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = takeTitle;
  vterm_screen_set_callbacks(screen, &callbacks, &shown);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  for (int row = 0; row < 25; ++row) {
    char text[512];
    const VTermRect rect{row, row + 1, 0, 80};
    const std::size_t length = vterm_screen_get_text(screen, text, sizeof text, rect);
    shown.rows.emplace_back(text, length);
  }
  vterm_free(vt);
  return shown;
}

bool anyRowHolds(const EightBitScreen& shown, const std::string& text) {
  for (const std::string& row : shown.rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// The subject: a window title between OSC and ST, then text after a DCS,
// which an 8-bit terminal swallows up to the next ST.
const std::string kSubject = "Title\x9d" "0;PWNED\x9c" "next \x90" "VISIBLE";

TEST(EightBitTerminal, NoHeaderByteReachesAnEightBitTerminalAsAControl) {
  const char* locales[] = {"C.IBM437", "xx_YY.IBM850", "en_US.CP437"};
  for (const char* locale : locales) {
    SCOPED_TRACE(locale);
    Installation inst;
    inst.writeHeaders({{.from = "Eve", .to = "All", .subject = kSubject, .attribute = 1}});
    PtyOptions options = inst.toolOptions();
    options.env = withEntry(options.env, "LC_ALL", "");
    options.env = withEntry(options.env, "LC_CTYPE", "");
    options.env = withEntry(options.env, "LANG", std::string("LANG=") + locale);
    options.env = withEntry(options.env, "TERM", "TERM=xterm");
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();

    const std::string& raw = s.rawOutput();
    std::string controls;
    for (char c : raw) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte >= 0x80 && byte <= 0x9F) controls += std::to_string(byte) + " ";
    }
    EXPECT_EQ(controls, "") << "C1 control bytes written";

    const EightBitScreen shown = showOnEightBitTerminal(raw);
    EXPECT_EQ(shown.title, std::nullopt) << *shown.title;
    EXPECT_TRUE(anyRowHolds(shown, "VISIBLE"));
    EXPECT_TRUE(anyRowHolds(shown, "  Undelete ?"));

    s.send("n");
    EXPECT_TRUE(s.waitForText("No messages undeleted")) << s.screenText();
    EXPECT_EQ(s.waitExit(), 0);
  }
}

}  // namespace
}  // namespace talvik::test
