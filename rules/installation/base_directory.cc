/*
 * Cuts the length-prefixed directory field out of raw bytes and completes it to a full DOS folder
 * name.
 */
#include "installation/base_directory.h"

namespace talvik {

Text baseDirectoryFieldFrom(std::string_view bytes) {
  const std::size_t length = bytes.empty() ? 0 : byteAt(bytes, 0);
  Text field(bytes.substr(bytes.empty() ? 0 : 1, length));
  field.resize(length, '\0');
  return field;
}

Text normaliseBaseDirectory(Text field, const Text& raValue) {
  auto charAt = [&field](std::size_t i) { return i < field.size() ? field[i] : '\0'; };
  if (!field.empty() && field.back() == '\\') field.pop_back();
  // The root is added before the drive: with "C:\RA", the field "MSG" becomes "\MSG", "C:\MSG" and
  // then "C:\MSG\".
  if (charAt(1) != ':' && charAt(0) != '\\') field = "\\" + field;
  if (charAt(1) != ':') field = raValue.substr(0, 2) + field;
  if (field.empty() || field.back() != '\\') field += '\\';
  return field;
}

}  // namespace talvik
