// A ScreenSink that keeps every call as a short line of text, so a test can
// compare the order of visible changes with a list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/console/screen_model.h"

namespace talvik {

class RecordingSink : public ScreenSink {
 public:
  void putCell(int row, int column, std::uint8_t byte, std::uint8_t attribute) override {
    calls.push_back("put " + std::to_string(row) + "," + std::to_string(column) + " " +
                    std::to_string(byte) + " a" + std::to_string(attribute));
  }
  void scrollView(std::uint8_t fill) override {
    calls.push_back("scroll a" + std::to_string(fill));
  }
  void clearRows(int first, int last, std::uint8_t fill) override {
    calls.push_back("clear " + std::to_string(first) + "-" + std::to_string(last) + " a" +
                    std::to_string(fill));
  }
  void bell() override { calls.push_back("bell"); }

  std::vector<std::string> calls;
};

}  // namespace talvik
