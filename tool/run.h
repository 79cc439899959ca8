// The tool's whole run, from the first cleared screen to the closing block.
#pragma once

namespace talvik {

[[noreturn]] void runTool();

}  // namespace talvik
