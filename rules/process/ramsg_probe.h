// The ramsg programs this project installs, and how a program tells them
// from any other ramsg: it asks the program itself.
//
// `ramsg --talvik-probe` (that one argument) answers on standard output
// with exactly two lines and changes nothing (no log entry, no folder, no
// lock, no file written, no emulator started):
//
//     talvik-ramsg KIND
//     ready                     (exit status 0)
//     refused: MESSAGE          (exit status 125)
//
// KIND is "bridge" (runs the board's RAMSG in dosbox), "native" (rebuilds
// the index itself) or "cmd" (the Windows batch file that runs RAMSG in
// DOSBox). MESSAGE is what `ramsg index` would say on standard error when
// it refuses, reached by the same code as a real run, up to the point
// where that run would start the emulator or write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvik {

inline constexpr std::string_view kRamsgProbeOption = "--talvik-probe";
inline constexpr std::string_view kRamsgProbeIdentity = "talvik-ramsg";

enum class RamsgKind { Bridge, Native, Cmd };

/// "bridge", "native" or "cmd".
std::string_view ramsgKindName(RamsgKind kind);

struct RamsgProbeAnswer {
  RamsgKind kind = RamsgKind::Native;
  bool ready = false;
  std::string refusal;  ///< MESSAGE, when not ready
};

/// The answer's two lines, each ending in a newline.
std::string ramsgProbeText(RamsgKind kind, std::string_view refusal = {});

/// What a program's standard output says, when it is such an answer;
/// nothing for anything else (a ramsg of someone else's).
std::optional<RamsgProbeAnswer> parseRamsgProbe(std::string_view output);

/// The full path of the `kind` ramsg that this project installs beside the
/// running program: looked for where an installation puts it relative to
/// the program (bin/../lib/talvik/{bin,native}/ramsg), then where the
/// build tree has it (bridge/bin/ramsg, native/ramsg); the installed place
/// under the build's prefix where neither holds an executable file.
/// On Windows: native\ramsg.exe and dosbox\ramsg.cmd beside the program.
std::string installedRamsg(RamsgKind kind);

}  // namespace talvik
