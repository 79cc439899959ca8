// MSGHDR.BBS as the scan would meet it: where it is, whether the tool
// could read and rewrite it, and every deleted header in it.
#pragma once

#include "check/drives.h"
#include "check/report.h"
#include "services/core/text.h"

namespace talvik::check {

/// Shows the header file named `headerName` (a DOS name), its size and
/// records, each deleted header and the totals; reports what would stop
/// the scan or an undelete.
void describeHeaderFile(const Text& headerName, DriveLines& drives, Report& report);

}  // namespace talvik::check
