#include "services/console/screen_model.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace talvik {

namespace {

constexpr std::uint8_t kBlank = 32;

// The bytes writeChar acts on rather than puts; every other one puts a cell.
constexpr bool actsAsControl(std::uint8_t byte) {
  switch (byte) {
    case 7: case 9: case 10: case 11: case 12: case 13: case 28: case 29: case 30: case 31:
      return true;
    default:
      return false;
  }
}

// The bytes from `from` up to the first control byte, or to `end`. Every
// control byte is below 20h: eight bytes at a time, only those below 20h
// among them are looked at, each of them flagged by its high bit in `low`
// (a byte above one of them may be flagged too, and is looked at for
// nothing; none below 20h goes unflagged).
const std::uint8_t* printableRunEnd(const std::uint8_t* from, const std::uint8_t* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kEachByte = 0x0101010101010101;
    for (; end - from >= 8; from += 8) {
      std::uint64_t word;
      std::memcpy(&word, from, sizeof word);
      for (std::uint64_t low = (word - 0x20 * kEachByte) & ~word & 0x80 * kEachByte; low != 0;
           low &= low - 1) {
        const int at = std::countr_zero(low) / 8;
        if (actsAsControl(from[at])) return from + at;
      }
    }
  }
  while (from != end && !actsAsControl(*from)) ++from;
  return from;
}

}  // namespace

// Bit 7 carries blink, so only three background bits fit: fg 20 on bg 9 gives 1*16 + 4 + 128 =
// 148.
std::uint8_t attributeOf(int fg, int bg) {
  const int blink = fg >= 16 ? 128 : 0;
  return static_cast<std::uint8_t>((bg & 7) * 16 + (fg & 15) + blink);
}

Text numericForm(long long value) {
  // to_string already gives "-" for negatives; positives get a blank instead.
  Text digits = std::to_string(value);
  if (value >= 0) digits.insert(digits.begin(), ' ');
  digits.push_back(' ');
  return digits;
}

bool needsLineEndBefore(int used, std::size_t length, int width) {
  // At the line start an item longer than the width goes out anyway and wraps in putPrintable.
  if (used <= 0) return false;
  const int left = width - used;
  // The sign is tested first because a negative remainder cast to size_t would be huge. With width
  // 80 and 75 used, 5 characters fit and 6 do not.
  return left < 0 || length > static_cast<std::size_t>(left);
}

ScreenModel::ScreenModel(int width, int height, ScreenSink* sink)
    : width_(std::max(width, 1)),
      height_(std::max(height, 2)),
      sink_(sink),
      bytes_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kBlank),
      attributes_(bytes_.size(), 7) {}

void ScreenModel::reset(ScreenSink* sink) {
  sink_ = sink;
  row_ = 1;
  column_ = 1;
  textAttr_ = 7;
  fillAttr_ = 7;
  viewTop_ = 0;
  std::memset(bytes_.data(), kBlank, bytes_.size());
  std::memset(attributes_.data(), 7, attributes_.size());
}

void ScreenModel::setAttributes(std::uint8_t text, std::uint8_t fill) {
  textAttr_ = text;
  fillAttr_ = fill;
}

void ScreenModel::clear() {
  blankRows(1, height_);
  row_ = 1;
  column_ = 1;
}

void ScreenModel::writeItem(std::string_view item) {
  if (needsLineEndBefore(column_ - 1, item.size(), width_)) endLine();
  // The bytes between control bytes go in as runs, each control byte alone.
  while (!item.empty()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(item.data());
    auto run = static_cast<std::size_t>(printableRunEnd(bytes, bytes + item.size()) - bytes);
    if (run > 0) putPrintables(item.substr(0, run));
    if (run < item.size()) writeChar(byteAt(item, run++));
    item.remove_prefix(run);
  }
}

void ScreenModel::endLine() {
  column_ = 1;
  if (row_ < viewBottom()) {
    ++row_;
    return;
  }
  // Row H is left for row H-1 before the scroll, so it never changes.
  row_ = viewBottom();
  scrollUp();
}

void ScreenModel::writeChar(std::uint8_t byte) {
  switch (byte) {
    case 7:
      if (sink_ != nullptr) sink_->bell();
      break;
    case 9:
      writeTab();
      break;
    case 10:
    case 13:
      endLine();
      break;
    case 11:
      row_ = 1;
      column_ = 1;
      break;
    case 12:
      // Unlike clear(), this leaves row H as it is.
      blankRows(1, viewBottom());
      row_ = 1;
      column_ = 1;
      break;
    case 28:
      moveRight();
      break;
    case 29:
      moveLeft();
      break;
    case 30:
      // On row H the position stays put, so it cannot step up into the view.
      if (row_ > 1 && row_ < height_) --row_;
      break;
    case 31:
      if (row_ < viewBottom()) ++row_;
      break;
    default:
      putPrintable(byte);
      break;
  }
}

void ScreenModel::setPosition(int row, int column) {
  row_ = std::clamp(row, 1, height_);
  column_ = std::clamp(column, 1, width_ + 1);
}

std::uint8_t ScreenModel::cellByte(int row, int column) const {
  return bytes_[index(row, column)];
}

std::uint8_t ScreenModel::cellAttribute(int row, int column) const {
  return attributes_[index(row, column)];
}

Text ScreenModel::rowText(int row) const {
  return Text(reinterpret_cast<const char*>(bytes_.data() + index(row, 1)),
              static_cast<std::size_t>(width_));
}

std::size_t ScreenModel::index(int row, int column) const {
  // Row H is kept after the view's ring.
  int kept = row - 1;
  if (row < height_) {
    kept += viewTop_;
    if (kept >= viewBottom()) kept -= viewBottom();
  }
  return static_cast<std::size_t>(kept) * static_cast<std::size_t>(width_) +
         static_cast<std::size_t>(column - 1);
}

void ScreenModel::putPrintable(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  putPrintables(std::string_view(&c, 1));
}

void ScreenModel::putPrintables(std::string_view bytes) {
  while (!bytes.empty()) {
    if (column_ == width_ + 1) {
      endLine();
    } else if (row_ == height_) {
      // A position on row H (taken from the terminal) enters the view first,
      // as a line end from there would, but keeps its column.
      row_ = viewBottom();
      scrollUp();
    }
    // As many as the row has cells left for, at once.
    const auto left = static_cast<std::size_t>(width_ + 1 - column_);
    const std::size_t count = std::min(bytes.size(), left);
    putCells(index(row_, column_), reinterpret_cast<const std::uint8_t*>(bytes.data()), count);
    if (sink_ != nullptr) {
      sink_->putCells(row_, column_, reinterpret_cast<const std::uint8_t*>(bytes.data()), count,
                      textAttr_);
    }
    column_ += static_cast<int>(count);
    bytes.remove_prefix(count);
  }
}

void ScreenModel::writeTab() {
  // Blanks go on, across a line end if need be, to the next tab stop. A
  // screen narrower than one tab stop never reaches one: there the tab also
  // stops where the line is full.
  do {
    // At width 80, a tab from column 78 fills 78 to 80 and stops line-full, since 80 is a multiple
    // of 8.
    putPrintable(kBlank);
  } while ((column_ - 1) % kTabWidth != 0 && !(width_ < kTabWidth && column_ > width_));
}

void ScreenModel::moveRight() {
  if (column_ < width_) {
    ++column_;
  } else if (row_ < viewBottom()) {
    ++row_;
    column_ = 1;
  } else {
    // Also takes a line-full position back to column W.
    column_ = width_;
  }
}

void ScreenModel::moveLeft() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1 && row_ < height_) {
    --row_;
    column_ = width_;
  }
}

// The view's top row goes round to its bottom, blank: each row below it
// is then one row higher.
void ScreenModel::scrollUp() {
  viewTop_ = viewTop_ + 1 == viewBottom() ? 0 : viewTop_ + 1;
  blankCells(index(viewBottom(), 1), static_cast<std::size_t>(width_));
  if (sink_ != nullptr) sink_->scrollView(fillAttr_);
}

void ScreenModel::blankRows(int first, int last) {
  const auto rowCells = static_cast<std::size_t>(width_);
  // A view blanked whole starts its ring afresh, its rows end to end.
  if (first == 1 && last >= viewBottom()) viewTop_ = 0;
  int row = first;
  while (row <= last) {
    // The rows from here up to the ring's end, or to row H, lie end to end.
    const int kept = static_cast<int>(index(row, 1) / rowCells);
    const int run = row < height_ ? std::min(last, row + viewBottom() - 1 - kept) : row;
    blankCells(index(row, 1), rowCells * static_cast<std::size_t>(run - row + 1));
    row = run + 1;
  }
  if (sink_ != nullptr) sink_->clearRows(first, last, fillAttr_);
}

// One cell, as a narrow screen or a single character puts it, goes in
// without a call: copying it costs more than it does.
void ScreenModel::putCells(std::size_t at, const std::uint8_t* bytes, std::size_t count) {
  if (count == 1) {
    bytes_[at] = *bytes;
    attributes_[at] = textAttr_;
    return;
  }
  std::memcpy(bytes_.data() + at, bytes, count);
  std::memset(attributes_.data() + at, textAttr_, count);
}

void ScreenModel::blankCells(std::size_t from, std::size_t count) {
  if (count == 1) {
    bytes_[from] = kBlank;
    attributes_[from] = fillAttr_;
    return;
  }
  std::memset(bytes_.data() + from, kBlank, count);
  std::memset(attributes_.data() + from, fillAttr_, count);
}

}  // namespace talvik
