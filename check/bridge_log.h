// The last run of the ramsg bridge, as its log keeps it: what RAMSG did the
// last time talvik (or the sysop) ran it through dosbox.
#pragma once

#include "report.h"

namespace talvik::check {

/// Shows the log's last entry, when there is a log; says so when it
/// cannot be read. Nothing of it changes the verdict.
void describeLastBridgeRun(const Report& report);

}  // namespace talvik::check
