// MSGHDR.BBS as the scan would meet it: where it is, whether the tool
// could read and rewrite it, and every deleted header in it.
#pragma once

#include <cstdint>

#include "drives.h"
#include "report.h"
#include "core/text.h"

namespace talvik::check {

/// The deleted headers listed, and the deleted messages shown, at most: a
/// base that is mostly deleted (or a device read as a file) would flood the
/// report otherwise. The rest are counted.
inline constexpr std::int64_t kListedAtMost = 1000;

/// Shows the header file named `headerName` (a DOS name), its size and
/// records, each deleted header and the totals; reports what would stop
/// the scan or an undelete.
void describeHeaderFile(const Text& headerName, DriveLines& drives, Report& report);

}  // namespace talvik::check
