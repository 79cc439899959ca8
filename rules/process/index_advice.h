// The advice about "ramsg index" that talvik and talvik-check both give:
// the ramsg programs this project installs, what each is for, and the
// line that runs one by hand with the environment it needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/ramsg_probe.h"
#include "process/typed_command.h"

namespace talvik {

/// This project's ramsg that runs the board's own RAMSG: the dosbox bridge
/// on Linux, ramsg.cmd on Windows.
RamsgKind dosRamsgKind();

/// "the bridge", "the native ramsg", "ramsg.cmd".
std::string_view ramsgShortName(RamsgKind kind);

/// "talvik's bridge, which runs the board's RAMSG in dosbox", and so on.
std::string_view ramsgDescription(RamsgKind kind);

/// The folder that holds installedRamsg(kind).
std::string installedRamsgFolder(RamsgKind kind);

/// What ramsg needs of the environment, as talvik takes it from
/// `environment`: RA (the value talvik uses), then each TALVIK_DRIVE_X
/// that is set and not empty, A to Z.
std::vector<TypedVariable> ramsgVariables(const std::vector<std::string>& environment);

/// "ramsg index" by hand: `ramsg`, by its full path, with ramsgVariables
/// (each drive folder by its full path too), as one line for the host's
/// shell that works from any folder; nothing where it cannot be typed.
std::optional<std::string> ramsgIndexLine(const std::string& ramsg,
                                          const std::vector<std::string>& environment);

}  // namespace talvik
