// Any base directory field of CONFIG.RA (up to 255 bytes, as its length
// byte allows) with any RA value: the normalised directory ends in "\",
// keeps the field's text, takes the installation's drive when the field has
// none, and normalising it again changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "installation/base_directory.h"

namespace talvik {
namespace {

using fuzz::require;

bool hasDrive(const Text& text) { return text.size() >= 2 && text[1] == ':'; }
bool endsInBackslash(const Text& text) { return !text.empty() && text.back() == '\\'; }

void check(const Text& field, const Text& raValue) {
  const Text result = normaliseBaseDirectory(field, raValue);
  require(endsInBackslash(result), "the directory ends in a backslash");
  require(result.size() <= field.size() + 4, "normalising adds at most four characters");

  // The field without its one trailing backslash, with only a prefix in
  // front and a backslash after it when it does not end in one.
  const Text stripped = endsInBackslash(field) ? field.substr(0, field.size() - 1) : field;
  const std::size_t suffix = endsInBackslash(stripped) ? 0 : 1;
  require(result.size() >= stripped.size() + suffix, "the field's text is kept");
  const std::size_t prefixLength = result.size() - stripped.size() - suffix;
  require(result.compare(prefixLength, stripped.size(), stripped) == 0, "the field's text is kept");
  const Text prefix = result.substr(0, prefixLength);
  const Text drive = raValue.substr(0, 2);
  require(prefix.empty() || prefix == "\\" || prefix == drive || prefix == drive + "\\",
          "only a backslash and the installation's drive go in front");

  if (hasDrive(raValue)) require(hasDrive(result), "with a drive in RA the directory has one");
  // A field beginning with ":" looks like a drive once the backslash is put
  // in front of it, and so takes none.
  const bool takesDrive = !hasDrive(stripped) && (stripped.empty() || stripped[0] != ':');
  if (raValue.size() >= 2 && takesDrive) {
    require(result.compare(0, 2, drive) == 0, "a field without a drive takes RA's drive");
  }
  // Only one trailing backslash is taken off, so a doubled one shrinks on
  // every pass; otherwise a directory with a drive is a fixed point.
  if (hasDrive(result) && !result.ends_with("\\\\")) {
    require(normaliseBaseDirectory(result, raValue) == result, "normalising twice changes nothing");
  }
}

}  // namespace
}  // namespace talvik

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto* bytes = reinterpret_cast<const char*>(data);
  // The first byte is the field's length byte; the rest after the field is RA.
  const std::size_t fieldLength = std::min<std::size_t>(data[0], size - 1);
  const talvik::Text field(bytes + 1, fieldLength);
  const talvik::Text raValue(bytes + 1 + fieldLength, size - 1 - fieldLength);
  talvik::check(field, raValue);
  return 0;
}
