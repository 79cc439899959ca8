#include "services/redirected_output.h"

#include "services/screen_model.h"

namespace talvik {

void RedirectedOutput::writeItem(std::string_view item, std::string& out) {
  if (needsLineEndBefore(used_, item.size(), width_)) endLine(out);
  for (char c : item) {
    if (c == '\n' || c == '\r') {
      endLine(out);
      continue;
    }
    out += c;
    // A tab counts to the next tab stop, as it moves on the screen.
    used_ = c == '\t' ? (used_ / kTabWidth + 1) * kTabWidth : used_ + 1;
  }
}

void RedirectedOutput::endLine(std::string& out) {
  out += "\r\n";
  used_ = 0;
}

}  // namespace talvik
