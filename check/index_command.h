// The command talvik runs after undeleting: the interpreter, the ramsg it
// would find, and for the dosbox bridge, what the bridge needs.
#pragma once

#include <string>
#include <vector>

#include "check/report.h"
#include "services/core/text.h"

namespace talvik::check {

/// Shows the interpreter and the ramsg on PATH; warns where "ramsg index"
/// would not run. `raValue` (empty when unset) is where the bridge looks
/// for the installation's own RAMSG.
void describeIndexCommand(const std::vector<std::string>& environment, const Text& raValue,
                          Report& report);

}  // namespace talvik::check
