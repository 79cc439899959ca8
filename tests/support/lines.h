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

/// The last of linesOf(text); empty where there is none.
inline std::string lastLineOf(const std::string& text) {
  const std::vector<std::string> lines = linesOf(text);
  return lines.empty() ? "" : lines.back();
}

/// `text` with each '@' made `root`: an expected line written before the
/// test's own folder is known.
inline std::string rooted(std::string text, const std::string& root) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, root);
    at += root.size();
  }
  return text;
}
inline std::vector<std::string> rooted(std::vector<std::string> lines, const std::string& root) {
  for (std::string& line : lines) line = rooted(line, root);
  return lines;
}

}  // namespace talvik::test
