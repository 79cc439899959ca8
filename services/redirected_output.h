// Console text when standard output is not a terminal: plain bytes, every
// line end as CR LF, no trace of clearing or colours. The line-breaking rule
// counts the characters written since the last line end; an item is never
// split.
#pragma once

#include <string>
#include <string_view>

namespace talvik {

class RedirectedOutput {
 public:
  explicit RedirectedOutput(int width) : width_(width) {}

  /// Appends the bytes of one item (after a line end where the rule asks).
  void writeItem(std::string_view item, std::string& out);
  void endLine(std::string& out);
  /// Characters on the current line so far.
  int used() const { return used_; }

 private:
  int width_;
  int used_ = 0;
};

}  // namespace talvik
