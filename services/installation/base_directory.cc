/*
 * Completes a directory field by string edits alone, without asking the host.
 */
#include "services/installation/base_directory.h"

namespace talvik {

// With raValue "C:\BBS", "MSG" becomes "C:\MSG\" and an empty field becomes "C:\".
Text normaliseBaseDirectory(Text field, const Text& raValue) {
  auto charAt = [&field](std::size_t i) { return i < field.size() ? field[i] : '\0'; };
  if (!field.empty() && field.back() == '\\') field.pop_back();
  if (charAt(1) != ':' && charAt(0) != '\\') field = "\\" + field;
  if (charAt(1) != ':') field = raValue.substr(0, 2) + field;
  if (field.empty() || field.back() != '\\') field += '\\';
  return field;
}

}  // namespace talvik
