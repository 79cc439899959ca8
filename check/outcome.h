// What talvik itself would do at a step, in the words of its own screens
// and reports.
#pragma once

#include <cstdint>
#include <string>

namespace talvik::check {

/// `talvik would stop with "Path not found" <when>`: the report the tool
/// would end with, for its error number.
std::string stopsWith(std::uint8_t errorNumber, const std::string& when);

/// The error number of an opening the host refuses with `error`.
std::uint8_t openingRefused(int error);
/// ... of a missing file that the opening would create, where creating
/// it is refused with `error` (0: it would be created).
std::uint8_t creationRefused(int error);
/// ... of a read that fails with `error`.
std::uint8_t readFailed(int error);

}  // namespace talvik::check
