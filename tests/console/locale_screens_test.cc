// The bytes a header's glyphs reach the terminal as, in the character set of
// each locale: UTF-8, two 8-bit sets, plain ASCII, on a screen and on a
// plain terminal, and a locale that is named but not installed; and the
// locale read only once the screen's first bytes are out.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"

namespace talvik::test {
namespace {

// "café Straße £" and four box, shade and integral glyphs, as code page 437.
const std::string kSubject = "caf\x82 Stra\xe1" "e \x9c";
const std::string kRecipient = "\xc4\xb0\xda\xf5";

struct LocaleCase {
  const char* name;
  const char* term;
  const char* lang;
  const char* codeset;  // what the locale must say; nullptr: need not be installed
  std::string subject;  // as written to the terminal
  std::string recipient;
};

// Cases print by name in test listings.
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

std::string caseName(const ::testing::TestParamInfo<LocaleCase>& param) {
  return param.param.name;
}

// The bytes from 80h up in `bytes`, in order.
std::string highBytes(const std::string& bytes) {
  std::string high;
  for (char c : bytes) {
    if (static_cast<std::uint8_t>(c) >= 0x80) high += c;
  }
  return high;
}

class LocaleScreens : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleScreens, GlyphsReachTheTerminalInItsCharacterSet) {
  const LocaleCase& c = GetParam();
  if (c.codeset != nullptr) {
    locale_t locale = newlocale(LC_CTYPE_MASK, c.lang, nullptr);
    const bool installed =
        locale != nullptr && std::strcmp(nl_langinfo_l(CODESET, locale), c.codeset) == 0;
    if (locale != nullptr) freelocale(locale);
    if (!installed) {
      GTEST_SKIP() << "locale " << c.lang << " is not installed (scripts/test makes it "
                   << "with localedef)";
    }
  }
  Installation inst;
  demo::HeaderFields header = kDeletedHeader;
  header.subject = kSubject;
  header.to = kRecipient;
  inst.writeHeaders({header});
  PtyOptions options = inst.toolOptions();
  options.env = withEntry(options.env, "TERM", std::string("TERM=") + c.term);
  options.env = withEntry(options.env, "LANG", std::string("LANG=") + c.lang);
  PtySession s(options);
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.rawOutput();
  s.send("n");
  ASSERT_EQ(s.waitExit(), 0);

  const std::string& raw = s.rawOutput();
  EXPECT_NE(raw.find(" Subject : " + c.subject), std::string::npos)
      << testing::PrintToString(raw);
  EXPECT_NE(raw.find(" To   : " + c.recipient), std::string::npos)
      << testing::PrintToString(raw);
  // Nothing else from 80h up: no byte of another set, no C1 control.
  EXPECT_EQ(highBytes(raw), highBytes(c.recipient + c.subject)) << testing::PrintToString(raw);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleScreens,
    ::testing::Values(
        LocaleCase{"Utf8", "xterm-256color", "C.UTF-8", "UTF-8",
                   "caf\u00e9 Stra\u00dfe \u00a3", "\u2500\u2591\u250c\u2321"},
        LocaleCase{"Latin1", "xterm-256color", "en_US.ISO-8859-1", "ISO-8859-1",
                   "caf\xe9 Stra\xdf" "e \xa3", "-#+?"},
        // KOI8-R has these box and shade glyphs, but from 80h to 9Fh, where
        // a terminal may take them as C1 controls: they stay plain.
        LocaleCase{"Koi8r", "xterm-256color", "ru_RU.KOI8-R", "KOI8-R", "cafe Stra?e ?",
                   "-#+?"},
        LocaleCase{"PlainC", "xterm-256color", "C", nullptr, "cafe Stra?e ?", "-#+?"},
        LocaleCase{"Latin1OnAPlainTerminal", "dumb", "en_US.ISO-8859-1", "ISO-8859-1",
                   "caf\xe9 Stra\xdf" "e \xa3", "-#+?"},
        LocaleCase{"Koi8rNamedButNotInstalled", "xterm-256color", "xx_NOWHERE.KOI8-R", nullptr,
                   "cafe Stra?e ?", "-#+?"}),
    caseName);

// The terminal gets the run's modes and the cursor query before the locale
// is read, which then happens while the terminal answers: a locale file that
// cannot be opened until someone writes to it (a FIFO) holds the run back
// only after those bytes. Once it opens, empty, the locale is taken by its
// name, as one that is not installed. The name is none the C library could
// have built in.
TEST(LocaleReading, ComesAfterTheScreensFirstBytes) {
  Installation inst;
  demo::HeaderFields header = kDeletedHeader;
  header.subject = kSubject;
  inst.writeHeaders({header});
  inst.dir().makeDirectory("locales/xx_FIFO.UTF-8");
  const std::string fifo = inst.dir().path("locales/xx_FIFO.UTF-8/LC_CTYPE");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PtyOptions options = inst.toolOptions();
  options.env = withEntry(options.env, "LANG", "LANG=xx_FIFO.UTF-8");
  options.env = withEntry(options.env, "LOCPATH", "LOCPATH=" + inst.dir().path("locales"));
  PtySession s(options);
  const bool queried = s.waitForOutput("\x1b[?25l", std::chrono::seconds(3)) &&
                       s.waitForOutput("\x1b[6n", std::chrono::seconds(3));
  // Opened without waiting, which succeeds only while the run is opening the
  // FIFO: tried until it does, so that the run is not left waiting on it.
  int writer = -1;
  for (int tries = 0; writer < 0 && tries < 5000; ++tries) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) ::usleep(1000);
  }
  ASSERT_GE(writer, 0) << "the run never read the locale";
  ::close(writer);
  EXPECT_TRUE(queried) << testing::PrintToString(s.rawOutput());
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.rawOutput();
  s.send("n");
  ASSERT_EQ(s.waitExit(), 0);
  EXPECT_NE(s.rawOutput().find(" Subject : caf\u00e9 Stra\u00dfe \u00a3"), std::string::npos)
      << testing::PrintToString(s.rawOutput());
}

}  // namespace
}  // namespace talvik::test
