// The tool's strings on Windows: names, variables and command lines are
// code page 437 bytes inside the tool, as on DOS, and UTF-16 for the host.
#pragma once

#include <string>
#include <string_view>

namespace talvik {

/// Each byte as the Unicode character of its code page 437 glyph, with the
/// controls (00h-1Fh) kept as controls: the host must see a name's own
/// characters, not pictures of them.
std::wstring wideOf(std::string_view cp437);
/// Back: each character as its code page 437 byte; one that has none, or
/// whose byte wideOf would not turn back into it (a control byte's glyph,
/// DEL), as ESC and its four hexadecimal digits, which wideOf turns back.
std::string cp437Of(std::wstring_view wide);

}  // namespace talvik
