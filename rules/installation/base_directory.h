// The message base directory: where CONFIG.RA keeps it, and how a field
// without a drive or a trailing "\" is completed.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace talvik {

/// CONFIG.RA's base directory field: a length byte at this offset, then
/// that many bytes of the directory's DOS name.
inline constexpr std::int64_t kBaseDirectoryFieldOffset = 995;

/// The field from CONFIG.RA's bytes at kBaseDirectoryFieldOffset and on
/// (`bytes`, as many as the file holds there): what lies beyond the end of
/// the file reads as zero bytes, as the tool's record reads do.
Text baseDirectoryFieldFrom(std::string_view bytes);

/// CONFIG.RA in the installation folder `raValue`.
inline Text configurationName(const Text& raValue) { return raValue + "\\CONFIG.RA"; }

/// The base directory field made to end in "\" and carry a drive: a field
/// without drive or leading "\" is taken from the root of the installation's
/// drive (the first two characters of `raValue`).
Text normaliseBaseDirectory(Text field, const Text& raValue);

}  // namespace talvik
