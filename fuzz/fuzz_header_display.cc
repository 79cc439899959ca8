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
#include "tool/message_header.h"
#include "tool/scan.h"

namespace talvik {
namespace {

using fuzz::require;

void requirePositionInside(const ScreenModel& model) {
  require(model.row() >= 1 && model.row() <= model.height(), "the print row is on the screen");
  require(model.column() >= 1 && model.column() <= model.width() + 1,
          "the print column is 1 to W+1");
}

// Keeps a copy of the screen from the changes it is told, checking that each
// lies inside the screen; the terminal backend draws from the same calls.
class CheckingSink : public ScreenSink {
 public:
  CheckingSink(int width, int height)
      : width_(width), height_(height), cells_(static_cast<std::size_t>(width * height)) {}

  void watch(const ScreenModel* model) { model_ = model; }

  void putCell(int row, int column, std::uint8_t byte, std::uint8_t attribute) override {
    require(row >= 1 && row < height_, "a cell is put inside the text view");
    require(column >= 1 && column <= width_, "a cell is put inside the row");
    cell(row, column) = Cell{byte, attribute};
    requirePositionInside(*model_);
  }

  void scrollView(std::uint8_t fill) override {
    require(model_->row() == height_ - 1, "the view scrolls from its bottom row");
    const auto rowCells = static_cast<std::ptrdiff_t>(width_);
    const auto viewEnd = cells_.begin() + rowCells * (height_ - 1);
    std::copy(cells_.begin() + rowCells, viewEnd, cells_.begin());
    std::fill(viewEnd - rowCells, viewEnd, Cell{' ', fill});
  }

  void clearRows(int first, int last, std::uint8_t fill) override {
    require(first >= 1 && first <= last && last <= height_, "cleared rows lie on the screen");
    require(last < height_ || first == 1, "row H is blanked by a clear only");
    // The rows lie end to end, so one fill: cell by cell, clears took most
    // of the target's time.
    const auto begin = cells_.begin() + static_cast<std::ptrdiff_t>(index(first, 1));
    std::fill(begin, begin + static_cast<std::ptrdiff_t>(width_) * (last - first + 1),
              Cell{' ', fill});
  }

  void bell() override {}

  bool shows(const ScreenModel& model) const {
    for (int row = 1; row <= height_; ++row) {
      for (int column = 1; column <= width_; ++column) {
        const Cell& c = cells_[index(row, column)];
        if (c.byte != model.cellByte(row, column) || c.attribute != model.cellAttribute(row, column)) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  struct Cell {
    std::uint8_t byte = ' ';
    std::uint8_t attribute = 7;
  };
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * width_ + (column - 1));
  }
  Cell& cell(int row, int column) { return cells_[index(row, column)]; }

  int width_;
  int height_;
  std::vector<Cell> cells_;
  const ScreenModel* model_ = nullptr;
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

  CheckingSink sink(width, height);
  openModelConsole(width, height, &sink);
  ScreenModel& model = consoleModel();
  sink.watch(&model);
  // Whatever stood on the screen before, the clear that opens the screen
  // removes it; a position on row H is where a command may leave it.
  model.setPosition(height, width);
  showHeader(decodeChecked(header));
  requirePositionInside(model);

  fuzz::require(model.rowText(height) == Text(static_cast<std::size_t>(width), ' '),
                "row H stays blank after the clear");
  fuzz::require(sink.shows(model), "the sink was told every change of the model");
  return 0;
}
