// What running a command needs of the host: its command interpreter, and
// running it on a command line with the console handed over.
#pragma once

#include <string>

#include "services/core/text.h"

namespace talvik {

/// The text that followed the program's name on its command line: the
/// arguments joined by single blanks where the host passes them apart, the
/// line itself where it keeps one (as DOS keeps its tail).
std::string hostCommandTail(int argc, const char* const* argv);

/// The interpreter the environment names (its first COMSPEC entry), else
/// the host's own shell.
std::string commandInterpreter();

enum class CommandStart { Ran, OutOfMemory, Refused };

/// Runs `text` through `interpreter` and waits for it; its exit status is
/// not read.
CommandStart runThroughInterpreter(const std::string& interpreter, const Text& text);

}  // namespace talvik
