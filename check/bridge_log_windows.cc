#include "bridge_log.h"

namespace talvik::check {

// On Windows the index command runs the board's own RAMSG: there is no
// dosbox bridge, and so no log of its runs to show.
void describeLastBridgeRun(const Report&) {}

}  // namespace talvik::check
