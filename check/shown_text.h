// Bytes made safe for the check's plain output: a terminal or a log file
// gets glyphs and printable characters only, never a control byte.
#pragma once

#include <string>
#include <string_view>

namespace talvik::check {

/// What the output may carry beyond printable ASCII.
enum class Charset {
  Utf8,   ///< the locale's codeset is UTF-8
  Ascii,  ///< anything else: printable ASCII only
};

/// Decided from LC_CTYPE; the caller has run setlocale(LC_CTYPE, "").
Charset localeCharset();

/// Bytes of the installation (RA, the base directory field, header texts)
/// as the console shows them: each byte its code page 437 glyph, in UTF-8
/// or, without it, the glyph where it is printable ASCII and '?' otherwise.
std::string shownDosText(std::string_view bytes, Charset charset);

/// A host path or variable value: printable characters as they are (whole
/// UTF-8 characters in a UTF-8 locale), '?' for every control and for
/// every byte that is no character.
std::string shownHostText(std::string_view bytes, Charset charset);

}  // namespace talvik::check
