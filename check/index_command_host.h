// What the index command meets on each host: how the interpreter is
// given the command, whether it can run, and what the ramsg it finds
// answers to the probe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "process/interpreter.h"
#include "process/ramsg_probe.h"

namespace talvik::check {

/// The interpreter's switch and command as talvik passes them.
extern const char* const kIndexCommandArguments;

/// Whether the interpreter at `path` is a program this user can run.
bool interpreterRuns(const std::string& path);

/// Why another user than this one and root could change the program at
/// `path` (it, or a folder it is reached through, is another user's, or
/// writable by everyone without the sticky bit): "its folder /srv/bin is
/// writable by everyone"; empty where no one else could. Always empty on
/// Windows.
std::string othersMayChange(const std::string& path);

/// What `ramsg --talvik-probe` gave.
struct ProbeOutcome {
  /// The answer of one of this project's ramsg programs; nothing for any
  /// other program.
  std::optional<RamsgProbeAnswer> answer;
  /// Where there is no answer, what happened instead, in a few words ("it
  /// did not end within 5 seconds").
  std::string instead;
};

/// Runs `ramsg` with the one argument --talvik-probe, as the interpreter
/// would run it (its environment, through the interpreter on Windows),
/// with nothing to read, in a session of its own (no terminal) that is
/// ended, with what it left running, after 5 seconds or more than a few KiB
/// of output; takes the answer only when it is exact, exit status included.
ProbeOutcome probeRamsg(const std::string& ramsg, const Interpreter& interpreter,
                        const std::vector<std::string>& environment);

}  // namespace talvik::check
