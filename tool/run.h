// The tool's whole run, from the first cleared screen to the closing block.
#pragma once

#include <cstdint>

namespace talvik {

/// The summary screen; with headers undeleted, the message base's index is
/// rebuilt first.
void showSummary(std::int32_t undeletedCount);

[[noreturn]] void runTool();

}  // namespace talvik
