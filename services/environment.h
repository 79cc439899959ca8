// The tool's own environment, as the system gave it at start.
#pragma once

#include <string>
#include <vector>

namespace talvik {

/// Every entry, "NAME=value", in the order the system keeps them.
std::vector<std::string> environmentEntries();

}  // namespace talvik
