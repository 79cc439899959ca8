// The installation as the tool finds it: RA, CONFIG.RA, its base
// directory field, and the name of the header file. Where the tool's probe
// would create CONFIG.RA, this only says so.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drives.h"
#include "report.h"
#include "core/text.h"

namespace talvik::check {

struct Located {
  Text raValue;                   ///< empty when RA is not set
  std::optional<Text> headerName; ///< the DOS name of MSGHDR.BBS, when the tool gets that far
};

/// Shows RA, the drives, CONFIG.RA and the base directory, and reports the
/// first thing on the way that would stop the tool.
Located locateInstallation(const std::vector<std::string>& environment, DriveLines& drives,
                           Report& report);

}  // namespace talvik::check
