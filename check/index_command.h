// The command talvik runs after undeleting: the interpreter, the ramsg it
// would find and what that ramsg answers when asked what it is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "index_command_host.h"
#include "report.h"
#include "process/interpreter.h"

namespace talvik::check {

struct IndexCommand {
  Interpreter interpreter;
  bool interpreterRuns = false;
  std::optional<std::string> ramsg;  ///< the ramsg the interpreter would run
  /// Why another user could change that ramsg (othersMayChange); it is then
  /// not asked.
  std::string othersMayChange;
  ProbeOutcome probe;                ///< its answer, when there is one
};

/// The interpreter and the ramsg, which is asked with --talvik-probe;
/// nothing is shown yet.
IndexCommand examineIndexCommand(const std::vector<std::string>& environment);

/// What the fix of an index that disagrees says to do: "run " and the
/// line that rebuilds it by hand with this environment, or where the
/// ramsg found would not rebuild it, the line for one of talvik's own.
std::string rebuildAdvice(const IndexCommand& command, const std::vector<std::string>& environment,
                          const Report& report);

/// Shows the interpreter, the ramsg and its answer, and the line that runs
/// it by hand; warns where "ramsg index" would not rebuild the index.
void describeIndexCommand(const IndexCommand& command, const std::vector<std::string>& environment,
                          Report& report);

}  // namespace talvik::check
