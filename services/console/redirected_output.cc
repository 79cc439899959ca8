#include "services/console/redirected_output.h"

#include "core/cp437.h"
#include "core/locale_glyphs.h"
#include "services/console/screen_model.h"

namespace talvik {

void RedirectedOutput::writeItem(std::string_view item, std::string& out) {
  if (needsLineEndBefore(used_, item.size(), width_)) endLine(out);
  for (std::size_t i = 0; i < item.size();) {
    if (glyphs_ == nullptr) {
      // A run of bytes that go out as they are, at once.
      std::size_t stop = i;
      while (stop < item.size() && item[stop] != '\n' && item[stop] != '\r' && item[stop] != '\t') {
        ++stop;
      }
      out.append(item.data() + i, stop - i);
      used_ += static_cast<int>(stop - i);
      i = stop;
      if (i == item.size()) break;
    }
    const char c = item[i++];
    if (c == '\n' || c == '\r') {
      endLine(out);
      continue;
    }
    // A tab counts to the next tab stop, as it moves on the screen.
    const int next = c == '\t' ? (used_ / kTabWidth + 1) * kTabWidth : used_ + 1;
    if (c == '\t' && glyphs_ != nullptr) {
      // The terminal's own tab stops may have been moved: blanks go there.
      out.append(static_cast<std::size_t>(next - used_), ' ');
    } else {
      put(static_cast<std::uint8_t>(c), out);
    }
    used_ = next;
  }
}

void RedirectedOutput::put(std::uint8_t byte, std::string& out) const {
  if (glyphs_ == nullptr || byte == 7) {
    out += static_cast<char>(byte);  // a bell rings on a terminal too
    return;
  }
  glyphs_->append(out, byte);
}

void RedirectedOutput::endLine(std::string& out) {
  out += "\r\n";
  used_ = 0;
}

}  // namespace talvik
