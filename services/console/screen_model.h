// The console's screen as a pure model: cells with their attribute byte, the
// print position with its line-full state, the text view of rows 1 to H-1 and
// row H outside it. It knows nothing of terminals; every visible change is
// also told to a ScreenSink, which the terminal backend implements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace talvik {

/// Receives the model's visible changes, in order. Rows and columns count
/// from 1.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  /// One cell gets a byte (shown as its code page 437 glyph) and attribute.
  virtual void putCell(int row, int column, std::uint8_t byte, std::uint8_t attribute) = 0;
  /// `count` cells of one row from `column` on get `bytes`, all in one
  /// attribute: each as putCell, in order, unless the sink does better.
  virtual void putCells(int row, int column, const std::uint8_t* bytes, std::size_t count,
                        std::uint8_t attribute) {
    for (std::size_t i = 0; i < count; ++i) {
      putCell(row, column + static_cast<int>(i), bytes[i], attribute);
    }
  }
  /// Rows 2..H-1 move up one row; row H-1 becomes blanks in `fill`.
  virtual void scrollView(std::uint8_t fill) = 0;
  /// Rows first..last become blanks in `fill`.
  virtual void clearRows(int first, int last, std::uint8_t fill) = 0;
  virtual void bell() = 0;
};

/// Columns from one tab stop to the next.
inline constexpr int kTabWidth = 8;

/// The attribute byte of foreground `fg` (0-31) on background `bg` (0-15).
std::uint8_t attributeOf(int fg, int bg);

/// The numeric print form: sign (blank or "-"), digits, one trailing blank.
Text numericForm(long long value);

/// The line-breaking rule: with `used` characters already on the line, an
/// item of `length` characters needs a line end first.
bool needsLineEndBefore(int used, std::size_t length, int width);

class ScreenModel {
 public:
  /// A blank screen in attribute 7, print position row 1, column 1.
  ScreenModel(int width, int height, ScreenSink* sink = nullptr);

  int width() const { return width_; }
  int height() const { return height_; }
  int row() const { return row_; }
  /// 1 to W+1; W+1 is the line-full state.
  int column() const { return column_; }

  std::uint8_t textAttribute() const { return textAttr_; }
  std::uint8_t fillAttribute() const { return fillAttr_; }
  void setAttributes(std::uint8_t text, std::uint8_t fill);

  /// Blanks every row, 1 to H, in the fill attribute; position 1,1.
  void clear();
  /// One item: the line-breaking rule, then its characters.
  void writeItem(std::string_view item);
  /// One line end.
  void endLine();
  /// One character, control bytes acting as the console's table says.
  void writeChar(std::uint8_t byte);
  /// Sets the print position (row 1..H, column 1..W), e.g. from the terminal.
  /// Values out of range are clamped to row 1..H, column 1..W+1.
  void setPosition(int row, int column);

  std::uint8_t cellByte(int row, int column) const;
  std::uint8_t cellAttribute(int row, int column) const;
  /// The row's bytes, W of them (blank cells included).
  Text rowText(int row) const;
  /// Every cell's byte and every cell's attribute as kept, W x H each, row
  /// by row: the view's rows 1 to H-1 as a ring, row 1 at viewTop(), and
  /// row H after them.
  const std::uint8_t* bytePlane() const { return bytes_.data(); }
  const std::uint8_t* attributePlane() const { return attributes_.data(); }
  int viewTop() const { return viewTop_; }
  /// Back to a blank screen in attribute 7 at 1,1, as when made, for a sink
  /// that is blank again too.
  void reset(ScreenSink* sink);

 private:
  int viewBottom() const { return height_ - 1; }
  std::size_t index(int row, int column) const;
  void putPrintable(std::uint8_t byte);
  // Bytes that each put one cell, as putPrintable puts them one by one.
  void putPrintables(std::string_view bytes);
  void writeTab();
  void moveRight();
  void moveLeft();
  void scrollUp();
  // Rows first..last become blanks in the fill attribute.
  void blankRows(int first, int last);
  // Cells kept at..at+count-1 get `bytes` in the text attribute.
  void putCells(std::size_t at, const std::uint8_t* bytes, std::size_t count);
  // Cells kept from..from+count-1 become blanks in the fill attribute.
  void blankCells(std::size_t from, std::size_t count);

  int width_;
  int height_;
  ScreenSink* sink_;
  int row_ = 1;
  int column_ = 1;
  std::uint8_t textAttr_ = 7;
  std::uint8_t fillAttr_ = 7;
  // The cells as two planes, so that blanking and comparing a screen are
  // each a call on whole rows. The view's rows are kept as a ring from
  // viewTop_, so that a scroll blanks one row and moves none.
  int viewTop_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> attributes_;
};

}  // namespace talvik
