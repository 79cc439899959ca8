// Text taken apart into its lines: a program's output, a trace.
#pragma once

#include <string>
#include <vector>

namespace talvik::test {

/// The lines of `text`, each without its '\n'; a last line without one
/// counts too.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace talvik::test
