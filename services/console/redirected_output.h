// Console text as lines: every line end as CR LF, no trace of clearing or
// colours. The line-breaking rule counts the characters written since the
// last line end; an item is never split. Into a file or a pipe the bytes go
// as they are; a terminal that cannot place the cursor is still a screen,
// so there each byte becomes its glyph and no byte ever acts as a control.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvik {

class LocaleGlyphs;

class RedirectedOutput {
 public:
  /// Into a file or a pipe: every byte as it is.
  explicit RedirectedOutput(int width) : width_(width) {}
  /// On a plain terminal: every byte as its glyph in `glyphs`, which must
  /// outlive this object.
  RedirectedOutput(int width, const LocaleGlyphs& glyphs) : width_(width), glyphs_(&glyphs) {}

  /// Appends the bytes of one item (after a line end where the rule asks).
  void writeItem(std::string_view item, std::string& out);
  void endLine(std::string& out);
  /// Characters on the current line so far.
  int used() const { return used_; }

 private:
  void put(std::uint8_t byte, std::string& out) const;

  int width_;
  const LocaleGlyphs* glyphs_ = nullptr;  // none: bytes as they are
  int used_ = 0;
};

}  // namespace talvik
