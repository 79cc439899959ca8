// Any 187 bytes as a header record, on any screen from 1x2 to 200x100 (two
// more input bytes): decoding stays inside the record, and the tool's own
// header screen, run on a console of the model alone, keeps every change
// inside the screen, never writes row H, and leaves the print position
// valid at every change and at the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/check.h"
#include "services/console/console.h"
#include "services/console/screen_model.h"
#include "message_header.h"
#include "tool/scan.h"

namespace talvik {
namespace {

using fuzz::require;

void requirePositionInside(const ScreenModel& model) {
  require(model.row() >= 1 && model.row() <= model.height(), "the print row is on the screen");
  require(model.column() >= 1 && model.column() <= model.width() + 1,
          "the print column is 1 to W+1");
}

// A copy of the screen kept from the changes the sink below is told,
// checking that each lies inside the screen; the terminal backend draws
// from the same calls. Its cells are planes, so that a clear is a memset
// and the final comparison a few memcmp calls; its view's rows are a ring,
// as the model's are, so that a scroll blanks one row and moves none, but
// kept its own way. One copy serves every input, blanked again for each.
class ScreenCopy {
 public:
  void reset(int width, int height, const ScreenModel* model) {
    width_ = width;
    height_ = height;
    model_ = model;
    top_ = 0;
    const auto cells = static_cast<std::size_t>(width * height);
    bytes_.assign(cells, ' ');
    attributes_.assign(cells, 7);
  }

  // Cells of one row at once, told with the print position on the first of
  // them: every one of them lies inside the row, and so does the position
  // as it moves on to each.
  void putCells(int row, int column, const std::uint8_t* bytes, std::size_t count,
                std::uint8_t attribute) {
    const int last = column + static_cast<int>(count) - 1;
    require(row >= 1 && row < height_, "a cell is put inside the text view");
    require(column >= 1 && last <= width_, "a cell is put inside the row");
    const std::size_t at = index(row) + static_cast<std::size_t>(column - 1);
    if (count == 1) {
      bytes_[at] = *bytes;
      attributes_[at] = attribute;
    } else {
      std::memcpy(bytes_.data() + at, bytes, count);
      std::memset(attributes_.data() + at, attribute, count);
    }
    requirePositionInside(*model_);
    require(model_->column() + static_cast<int>(count) - 1 <= model_->width() + 1,
            "the print column is 1 to W+1");
  }

  // The view's top row goes round to its bottom, blank.
  void scrollView(std::uint8_t fill) {
    require(model_->row() == height_ - 1, "the view scrolls from its bottom row");
    top_ = top_ + 1 == height_ - 1 ? 0 : top_ + 1;
    blank(index(height_ - 1), 1, fill);
  }

  void clearRows(int first, int last, std::uint8_t fill) {
    require(first >= 1 && first <= last && last <= height_, "cleared rows lie on the screen");
    require(last < height_ || first == 1, "row H is blanked by a clear only");
    const int view = height_ - 1;
    // The view's rows up to the ring's end lie end to end.
    for (int row = first; row <= std::min(last, view);) {
      const int rows = std::min(std::min(last, view) - row + 1, view - ringRow(row));
      blank(index(row), rows, fill);
      row += rows;
    }
    if (last == height_) blank(index(height_), 1, fill);
  }

  // Both views compared in the stretches where neither ring wraps, then
  // row H.
  bool shows(const ScreenModel& model) const {
    const int view = height_ - 1;
    require(model.viewTop() >= 0 && model.viewTop() < view, "the view's ring starts inside it");
    for (int row = 0; row < view;) {
      const int mine = (top_ + row) % view;
      const int theirs = (model.viewTop() + row) % view;
      const int rows = std::min(std::min(view - mine, view - theirs), view - row);
      if (!sameCells(model, cellAt(mine), cellAt(theirs), rows)) return false;
      row += rows;
    }
    return sameCells(model, cellAt(view), cellAt(view), 1);
  }

 private:
  // Where row `row` (from 1) is kept: the view's rows in the ring from top_,
  // row H after them.
  int ringRow(int row) const {
    if (row == height_) return row - 1;
    const int kept = top_ + row - 1;
    return kept < height_ - 1 ? kept : kept - (height_ - 1);
  }
  std::size_t cellAt(int keptRow) const {
    return static_cast<std::size_t>(keptRow) * static_cast<std::size_t>(width_);
  }
  std::size_t index(int row) const { return cellAt(ringRow(row)); }

  // A row of one cell, a narrow screen's, without a call.
  void blank(std::size_t from, int rows, std::uint8_t fill) {
    const std::size_t count = cellAt(rows);
    if (count == 1) {
      bytes_[from] = ' ';
      attributes_[from] = fill;
      return;
    }
    std::memset(bytes_.data() + from, ' ', count);
    std::memset(attributes_.data() + from, fill, count);
  }

  bool sameCells(const ScreenModel& model, std::size_t mine, std::size_t theirs, int rows) const {
    const std::size_t count = cellAt(rows);
    return std::memcmp(bytes_.data() + mine, model.bytePlane() + theirs, count) == 0 &&
           std::memcmp(attributes_.data() + mine, model.attributePlane() + theirs, count) == 0;
  }

  int width_ = 0;
  int height_ = 0;
  int top_ = 0;  // the row kept first of the view
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> attributes_;
  const ScreenModel* model_ = nullptr;
};

// Hands every change to its copy, which is no polymorphic object: the
// sanitizer checks the type of one at each use of a member.
class CheckingSink : public ScreenSink {
 public:
  ScreenCopy copy;

  void putCell(int row, int column, std::uint8_t byte, std::uint8_t attribute) override {
    copy.putCells(row, column, &byte, 1, attribute);
  }
  void putCells(int row, int column, const std::uint8_t* bytes, std::size_t count,
                std::uint8_t attribute) override {
    copy.putCells(row, column, bytes, count, attribute);
  }
  void scrollView(std::uint8_t fill) override { copy.scrollView(fill); }
  void clearRows(int first, int last, std::uint8_t fill) override {
    copy.clearRows(first, last, fill);
  }
  void bell() override {}
};

// A length-prefixed text is the bytes after its length byte, cut at the end
// of the record.
void requireField(const Text& text, const MessageHeader& header, std::size_t offset) {
  const std::size_t length = std::min<std::size_t>(header.bytes[offset], kHeaderSize - offset - 1);
  require(text.size() == length, "a text is as long as its length byte, cut at the record's end");
  require(std::memcmp(text.data(), header.bytes.data() + offset + 1, length) == 0,
          "a text is the bytes after its length byte");
}

HeaderView decodeChecked(const MessageHeader& header) {
  const HeaderView view = decode(header);
  requireField(view.from, header, header_offset::From);
  requireField(view.to, header, header_offset::To);
  requireField(view.date, header, header_offset::Date);
  requireField(view.time, header, header_offset::Time);
  requireField(view.subject, header, header_offset::Subject);
  require(view.area == header.bytes[header_offset::Area], "the area is its byte, unsigned");
  return view;
}

}  // namespace
}  // namespace talvik

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvik;
  MessageHeader header;
  std::memcpy(header.bytes.data(), data, std::min(size, kHeaderSize));
  const int width = size > kHeaderSize ? 1 + data[kHeaderSize] % 200 : 80;
  const int height = size > kHeaderSize + 1 ? 2 + data[kHeaderSize + 1] % 99 : 25;

  static CheckingSink sink;
  openModelConsole(width, height, &sink);
  ScreenModel& model = consoleModel();
  sink.copy.reset(width, height, &model);
  // Whatever stood on the screen before, the clear that opens the screen
  // removes it; a position on row H is where a command may leave it.
  model.setPosition(height, width);
  showHeader(decodeChecked(header));
  requirePositionInside(model);

  // Row H, kept after the view's rows, against as many blanks.
  static const Text blanks(200, ' ');
  const auto cells = static_cast<std::size_t>(width);
  const std::uint8_t* rowH = model.bytePlane() + static_cast<std::size_t>(height - 1) * cells;
  fuzz::require(std::memcmp(rowH, blanks.data(), cells) == 0, "row H stays blank after the clear");
  fuzz::require(sink.copy.shows(model), "the sink was told every change of the model");
  return 0;
}
