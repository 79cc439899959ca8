// What the index command meets on each host: how the interpreter is
// given the command, whether it can run, the ramsg it finds, and what
// that ramsg needs.
#pragma once

#include <optional>
#include <string>

#include "check/report.h"
#include "services/core/text.h"

namespace talvik::check {

/// The interpreter's switch and command as talvik passes them.
extern const char* const kIndexCommandArguments;

/// Whether the interpreter at `path` is a program this user can run.
bool interpreterRuns(const std::string& path);

/// The ramsg that the interpreter would run, as it searches for it.
std::optional<std::string> findRamsg();

/// What `ramsg` itself needs, where the check can tell.
void describeRamsg(const std::string& ramsg, const Text& raValue, Report& report);

}  // namespace talvik::check
