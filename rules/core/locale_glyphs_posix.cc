// The locale's character set meeting code page 437, through iconv: only
// where the screen is a terminal that takes bytes in that set.
#include "core/locale_glyphs.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/cp437.h"

namespace talvik {

namespace {

// One iconv conversion descriptor, closed with its owner.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t release() {
    iconv_t cd = cd_;
    cd_ = reinterpret_cast<iconv_t>(-1);
    return cd;
  }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

constexpr const char* kUnicode = "UTF-32LE";  // no byte-order mark

// The whole of `bytes` through `cd` from a fresh state: the result, or
// nothing with the errno of the failure (EINVAL: the input ends inside a
// character).
std::optional<std::string> convert(iconv_t cd, std::string_view bytes, int& error) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string in(bytes);
  char out[64];
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  char* outAt = out;
  std::size_t outLeft = sizeof out;
  if (iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
    error = errno;
    return std::nullopt;
  }
  // A stateful set may still have a shift back to write.
  if (iconv(cd, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
    error = errno;
    return std::nullopt;
  }
  return std::string(out, static_cast<std::size_t>(outAt - out));
}

// The code point of UTF-32LE text holding exactly one character.
std::optional<char32_t> onlyCodePoint(const std::string& unicode) {
  if (unicode.size() != 4) return std::nullopt;
  char32_t codePoint = 0;
  for (int i = 3; i >= 0; --i) {
    codePoint = (codePoint << 8) | static_cast<std::uint8_t>(unicode[static_cast<std::size_t>(i)]);
  }
  return codePoint;
}

std::string unicodeText(char32_t codePoint) {
  std::string unicode(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) unicode[i] = static_cast<char>((codePoint >> (8 * i)) & 0xFF);
  return unicode;
}

// Bytes that may go to a terminal as a glyph: no C0 control, no DEL, and
// nothing from 80h to 9Fh. Those are the C1 controls to a terminal that
// takes 8-bit controls (CSI, OSC, DCS, a cursor move), whatever glyph the
// locale's set gives them: KOI8-R's box lines and IBM437's accented letters
// there show as their stand-ins instead.
bool safeOnTerminal(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > LocaleGlyphs::kMaxBytes) return false;
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) return false;
  }
  return true;
}

std::uint8_t cp437Of(const std::string& unicode) {
  const std::optional<char32_t> codePoint = onlyCodePoint(unicode);
  if (!codePoint) return 0;
  return unicodeToCp437(*codePoint).value_or(0);
}

}  // namespace

LocaleGlyphs::LocaleGlyphs(const std::string& codeset) {
  utf8_ = false;
  buildFor(codeset);
}

LocaleGlyphs::~LocaleGlyphs() {
  if (fromSet_ != nullptr) iconv_close(static_cast<iconv_t>(fromSet_));
}

void LocaleGlyphs::buildFor(const std::string& codeset) {
  Converter toSet(codeset.c_str(), kUnicode);
  Converter fromSet(kUnicode, codeset.c_str());
  const bool known = toSet.ok() && fromSet.ok();
  for (int value = 0; value < 256; ++value) {
    const auto b = static_cast<std::uint8_t>(value);
    const char32_t codePoint = cp437ToUnicode(b);
    int error = 0;
    std::optional<std::string> shown;
    if (known && (codePoint < 0x20 || codePoint >= 0x7F)) {
      shown = convert(toSet.get(), unicodeText(codePoint), error);
    }
    // Only a form that reads back as the very glyph is the glyph: no
    // look-alike, nothing that means another character in this set.
    if (shown && safeOnTerminal(*shown)) {
      const std::optional<std::string> back = convert(fromSet.get(), *shown, error);
      if (back && onlyCodePoint(*back) == codePoint) {
        set(b, *shown);
        continue;
      }
    }
    const char standIn = asciiStandIn(b);
    set(b, std::string_view(&standIn, 1));
  }
  if (!known) return;  // typed bytes from 80h up stand for nothing
  bool multiByte = false;
  for (int value = 0x80; value < 0x100; ++value) {
    const std::string alone(1, static_cast<char>(value));
    int error = 0;
    const std::optional<std::string> unicode = convert(fromSet.get(), alone, error);
    const std::size_t at = static_cast<std::size_t>(value - 0x80);
    if (unicode) {
      typed_[at] = cp437Of(*unicode);
    } else if (error == EINVAL) {
      leads_[at] = true;
      multiByte = true;
    }
  }
  if (multiByte) fromSet_ = fromSet.release();
}

TypedCharacter LocaleGlyphs::readTyped(std::string_view bytes) const {
  if (bytes.empty()) return {};
  const std::size_t at = static_cast<std::uint8_t>(bytes[0]) & 0x7F;
  if (!leads_[at] || fromSet_ == nullptr) return {1, typed_[at]};
  // The shortest start that is a whole character is that character.
  const auto cd = static_cast<iconv_t>(fromSet_);
  for (std::size_t length = 2; length <= std::min(bytes.size(), kMaxBytes); ++length) {
    int error = 0;
    const std::optional<std::string> unicode = convert(cd, bytes.substr(0, length), error);
    if (unicode) return {length, cp437Of(*unicode)};
    if (error != EINVAL) return {1, 0};
  }
  if (bytes.size() < kMaxBytes) return {};
  return {1, 0};  // no character is this long
}

namespace {

bool namesUtf8(const std::string& codeset) {
  std::string plain;
  for (char c : codeset) {
    if (c != '-' && c != '_') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return plain == "utf8";
}

// The character set of the locale; a locale that is named but not installed
// still tells the terminal's set by its name ("xx_YY.KOI8-R@euro").
std::string localeCodeset() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr ? codeset : "";
  }
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string locale(value);
    const std::size_t dot = locale.find('.');
    if (dot == std::string::npos) return "";
    return locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  }
  return "";
}

}  // namespace

const LocaleGlyphs& localeGlyphs() {
  // Never destroyed: the console's terminal and key decoder, static too,
  // refer to it until the process is gone.
  static const LocaleGlyphs* const glyphs = [] {
    const std::string codeset = localeCodeset();
    if (namesUtf8(codeset)) return new LocaleGlyphs();
    return new LocaleGlyphs(codeset.empty() ? "ANSI_X3.4-1968" : codeset);
  }();
  return *glyphs;
}


}  // namespace talvik
