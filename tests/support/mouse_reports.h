// Mouse reports in the forms a terminal left with mouse reporting on sends,
// for the key decoder's tests and its fuzz target alike. No test framework
// here: the fuzz target includes it too.
#pragma once

#include <string>

namespace talvik::test {

/// Plain reports give each field as one byte of 32 plus its value: xterm
/// sends 0 for a coordinate past 223, the Linux console lets the byte wrap
/// round. UTF-8 is ?1005, SGR ?1006 (press and release), urxvt ?1015.
enum class MouseForm { kPlainXterm, kPlainWrapped, kUtf8, kSgrPress, kSgrRelease, kUrxvt };

/// A plain report's field: `value` as one byte, past 255 wrapped round or 0.
inline std::string plainField(int value, bool wrap) {
  if (value <= 255) return std::string(1, static_cast<char>(value));
  return std::string(1, wrap ? static_cast<char>(value & 0xFF) : '\0');
}

/// A UTF-8 report's field: `value` as a character of up to three bytes.
inline std::string utf8Field(int value) {
  std::string bytes;
  auto put = [&](int b) { bytes.push_back(static_cast<char>(b)); };
  if (value < 0x80) {
    put(value);
  } else if (value < 0x800) {
    put(0xC0 | (value >> 6));
    put(0x80 | (value & 0x3F));
  } else {
    put(0xE0 | (value >> 12));
    put(0x80 | ((value >> 6) & 0x3F));
    put(0x80 | (value & 0x3F));
  }
  return bytes;
}

/// The report of `button` (its code) at `column` and `row` (1-based).
inline std::string mouseReport(MouseForm form, int button, int column, int row) {
  const std::string numbers = std::to_string(button) + ";" + std::to_string(column) + ";" +
                              std::to_string(row);
  switch (form) {
    case MouseForm::kPlainXterm:
    case MouseForm::kPlainWrapped: {
      const bool wrap = form == MouseForm::kPlainWrapped;
      return "\033[M" + plainField(32 + button, wrap) + plainField(32 + column, wrap) +
             plainField(32 + row, wrap);
    }
    case MouseForm::kUtf8:
      return "\033[M" + utf8Field(32 + button) + utf8Field(32 + column) + utf8Field(32 + row);
    case MouseForm::kSgrPress: return "\033[<" + numbers + "M";
    case MouseForm::kSgrRelease: return "\033[<" + numbers + "m";
    case MouseForm::kUrxvt:
      return "\033[" + std::to_string(32 + button) + ";" + std::to_string(column) + ";" +
             std::to_string(row) + "M";
  }
  return {};
}

}  // namespace talvik::test
