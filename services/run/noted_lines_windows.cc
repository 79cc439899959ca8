// The noted lines written on Windows, where no signal ends the run part way
// through them: each goes out whole, waiting as long as it takes.
#include "core/whole_io.h"
#include "services/run/noted_lines.h"

namespace talvik {

void writeNotedLines() { writeNotedLinesFromSignal({}, 0); }

void writeNotedLinesFromSignal(std::string_view last, long long) noexcept {
  constexpr std::size_t kMost = 64 * 1024;
  for (Unwritten lines = unwrittenLines(kMost); !lines.bytes.empty();
       lines = unwrittenLines(kMost)) {
    if (!writeWhole(2, lines.bytes.data(), lines.bytes.size())) return;
    markWritten(lines, lines.bytes.size());
  }
  if (const std::string_view lost = lostLine(); !lost.empty()) {
    writeWhole(2, lost.data(), lost.size());
    markLostLineWritten();
  }
  if (!last.empty()) writeWhole(2, last.data(), last.size());
}

}  // namespace talvik
