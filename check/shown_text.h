// Bytes made safe for the check's plain output: a terminal or a log file
// gets glyphs and printable characters only, never a control byte.
#pragma once

#include <string>
#include <string_view>

#include "core/locale_glyphs.h"

namespace talvik::check {

/// What the output may carry: the glyphs talvik itself shows the
/// installation's bytes as, in the locale's character set.
class Charset {
 public:
  explicit Charset(const LocaleGlyphs& glyphs) : glyphs_(&glyphs) {}
  const LocaleGlyphs& glyphs() const { return *glyphs_; }

 private:
  const LocaleGlyphs* glyphs_;
};

/// On POSIX the locale's (LC_CTYPE of the environment), decided as talvik
/// decides it; the caller has run setlocale(LC_CTYPE, ""). On Windows
/// UTF-8, which the output turns into what the console or a file takes.
Charset localeCharset();

/// A host path or variable value in that charset: on POSIX it is in it
/// already; on Windows the tool keeps it as code page 437 bytes, a
/// character that page lacks escaped, and it is made UTF-8.
std::string inOutputCharset(std::string_view hostText);

/// Bytes of the installation (RA, the base directory field, header texts)
/// exactly as talvik's console shows them: each byte its code page 437
/// glyph in the locale's set, or the glyph's plain stand-in where the set
/// lacks it.
std::string shownDosText(std::string_view bytes, Charset charset);

/// The same between double quotes, a '"' or '\' of the text escaped by a
/// '\', so that no text can end its quotes early.
std::string quotedDosText(std::string_view bytes, Charset charset);

/// A host path or variable value: printable characters of the locale as
/// they are, '?' for every control, line or paragraph separator and
/// every byte that is no character.
std::string shownHostText(std::string_view bytes, Charset charset);

}  // namespace talvik::check
