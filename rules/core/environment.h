// The tool's own environment, as the system gave it at start.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvik {

/// Every entry, "NAME=value", in the order the system keeps them.
std::vector<std::string> environmentEntries();

/// The value of the variable `name`; nothing where it is not set.
std::optional<std::string> hostVariable(const std::string& name);

}  // namespace talvik
