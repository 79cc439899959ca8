// Code page 437 in the host's own character set: the bytes that show each
// glyph on a terminal or in a report, and the byte a typed character stands
// for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvik {

/// A character typed in a character set other than UTF-8.
struct TypedCharacter {
  /// Bytes it takes; 0 while the bytes so far only begin one.
  std::size_t length = 0;
  /// Its code page 437 byte; 0 when it has none (or is no character).
  std::uint8_t cp437 = 0;
};

/// How code page 437 meets a terminal's character set: the bytes that show
/// each glyph, and the byte each typed character stands for. Built once,
/// through iconv for any set but UTF-8.
class LocaleGlyphs {
 public:
  /// Longest form of one glyph, and of one typed character, in any set.
  static constexpr std::size_t kMaxBytes = 4;

  /// UTF-8: every glyph as its Unicode character.
  LocaleGlyphs();
  /// The glyphs in `codeset` (an iconv name, e.g. "ISO-8859-1", "KOI8-R"),
  /// each one the set lacks as its ASCII stand-in. A set iconv does not
  /// know is taken as plain ASCII.
  explicit LocaleGlyphs(const std::string& codeset);
  ~LocaleGlyphs();
  LocaleGlyphs(const LocaleGlyphs&) = delete;
  LocaleGlyphs& operator=(const LocaleGlyphs&) = delete;

  bool utf8() const { return utf8_; }
  /// The bytes that show byte `b` as its glyph: never a control, never a
  /// byte of another set.
  std::string_view glyph(std::uint8_t b) const {
    return {glyphs_[b].bytes, glyphs_[b].length};
  }
  void append(std::string& out, std::uint8_t b) const { out.append(glyph(b)); }
  /// The character `bytes` begin with, its first byte 80h or above; not for
  /// UTF-8. At kMaxBytes bytes a character is complete or none.
  TypedCharacter readTyped(std::string_view bytes) const;

 private:
  struct Glyph {
    char bytes[kMaxBytes];
    std::size_t length;
  };
  void set(std::uint8_t b, std::string_view bytes);
  void buildFor(const std::string& codeset);

  bool utf8_ = true;
  Glyph glyphs_[256] = {};
  // Bytes 80h-FFh typed on their own: the code page 437 byte (0: none), or
  // the first byte of a longer character, read through fromSet_.
  std::uint8_t typed_[128] = {};
  bool leads_[128] = {};
  void* fromSet_ = nullptr;  // an iconv_t, kept only for a multi-byte set
};

/// The glyphs in the character set of the locale (LC_CTYPE as the
/// environment sets it), decided at the first call: UTF-8, or any other set
/// through iconv. A locale that is named but not installed is taken by the
/// set its name gives.
const LocaleGlyphs& localeGlyphs();

}  // namespace talvik
