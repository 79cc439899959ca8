// Which file system a path lives on, for the report.
#pragma once

#include <string>

namespace talvik::bench {

/// The type and mount point of the file system that holds `path`, as
/// "ext4 on /", or "unknown" when the mount table cannot be read.
std::string fileSystemOf(const std::string& path);

}  // namespace talvik::bench
