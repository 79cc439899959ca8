#include "services/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

namespace talvik {

namespace {

// Byte 0 shows as a blank; 20h-7Eh are ASCII; the rest are the PC glyphs.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr char32_t kReplacement = 0xFFFD;

// What a set without the glyph shows instead, 16 bytes to a row; 20h-7Eh
// are themselves and never read from here.
constexpr char kStandIns[] =
    " ??????*?o?????*"  // 00 blank, faces, suits, bullets, gender signs, notes, sun
    "><|!?\?-|^v><+-^v"  // 10 pointers, arrows, right angle, triangles
    "                "  // 20 ASCII
    "                "  // 30 ASCII
    "                "  // 40 ASCII
    "                "  // 50 ASCII
    "                "  // 60 ASCII
    "               ?"  // 70 ASCII; 7F the house
    "CueaaaaceeeiiiAA"  // 80 letters without their accents
    "E??ooouuyOUc?Y?f"  // 90 ... currency, the florin
    "aiounNao?--?\?!<>"  // A0 ... ordinals, inverted marks, fractions, guillemets
    "###|++++++|+++++"  // B0 shades, lines, corners and joints
    "++++-++++++++=++"  // C0
    "+++++++++++#####"  // D0 ... blocks
    "??????u?????????"  // E0 Greek, micro
    "=?><???~?..?n2# ";  // F0 maths, degrees, dots, superscripts, square, blank
static_assert(sizeof kStandIns == 257);

}  // namespace

char32_t cp437ToUnicode(std::uint8_t b) { return kGlyphs[b]; }

std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint) {
  // From 1 up, so a typed blank is byte 20h rather than the blank of byte 0.
  for (std::size_t b = 1; b < kGlyphs.size(); ++b) {
    if (kGlyphs[b] == codePoint) return static_cast<std::uint8_t>(b);
  }
  return std::nullopt;
}

char asciiStandIn(std::uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return static_cast<char>(b);
  return kStandIns[b];
}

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

LocaleGlyphs::LocaleGlyphs() {
  for (int b = 0; b < 256; ++b) {
    char bytes[4];
    const int length = encodeUtf8(cp437ToUnicode(static_cast<std::uint8_t>(b)), bytes);
    set(static_cast<std::uint8_t>(b), std::string_view(bytes, static_cast<std::size_t>(length)));
  }
}

LocaleGlyphs::LocaleGlyphs(const std::string& codeset) {
  utf8_ = false;
  buildFor(codeset);
}

LocaleGlyphs::~LocaleGlyphs() {
  if (fromSet_ != nullptr) iconv_close(static_cast<iconv_t>(fromSet_));
}

void LocaleGlyphs::set(std::uint8_t b, std::string_view bytes) {
  Glyph& glyph = glyphs_[b];
  glyph.length = std::min(bytes.size(), kMaxBytes);
  std::copy_n(bytes.data(), glyph.length, glyph.bytes);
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

int encodeUtf8(char32_t codePoint, char* out) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    codePoint = kReplacement;
  }
  const auto put = [out](int i, char32_t bits) { out[i] = static_cast<char>(bits); };
  if (codePoint < 0x80) {
    put(0, codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    put(0, 0xC0 | (codePoint >> 6));
    put(1, 0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    put(0, 0xE0 | (codePoint >> 12));
    put(1, 0x80 | ((codePoint >> 6) & 0x3F));
    put(2, 0x80 | (codePoint & 0x3F));
    return 3;
  }
  put(0, 0xF0 | (codePoint >> 18));
  put(1, 0x80 | ((codePoint >> 12) & 0x3F));
  put(2, 0x80 | ((codePoint >> 6) & 0x3F));
  put(3, 0x80 | (codePoint & 0x3F));
  return 4;
}

}  // namespace talvik
