// What running a command needs of the host: its command interpreter, and
// running it on a command line with the console handed over.
#pragma once

#include <string>

#include "core/text.h"
#include "services/process/command.h"

namespace talvik {

/// The text that followed the program's name on its command line: the
/// arguments joined by single blanks where the host passes them apart, the
/// line itself where it keeps one (as DOS keeps its tail).
std::string hostCommandTail(int argc, const char* const* argv);

/// The interpreter the environment names (its first COMSPEC entry), else
/// the host's own shell.
std::string commandInterpreter();

enum class CommandStart { Ran, OutOfMemory, Refused };

struct CommandRun {
  CommandStart start = CommandStart::Ran;
  CommandEnd end;  // how it ended, once it ran
};

/// Runs `text` through `interpreter` and waits for it.
CommandRun runThroughInterpreter(const std::string& interpreter, const Text& text);

// For the signal handlers while a command runs; async-signal-safe. Where the
// tool holds the terminal's foreground, the command leads a process group
// of its own and is handed the terminal, as a shell does; a tool without a
// controlling terminal gives it a group of its own too. Without signals
// (Windows) there is never a command to act on.

/// An ending signal: the command gets it (its group, or the interpreter
/// alone where it shares the tool's) and is waited for until `deadline`
/// (monotonicMillis), then killed. The terminal comes back to the tool's
/// group. False when no command was running.
bool endCommandFromSignal(int signalNumber, long long deadline) noexcept;
/// A stop: passed on to the command that has the terminal; false when none.
bool stopCommandFromSignal() noexcept;
/// A continue: the command that was handed the terminal gets it back (when
/// the tool has it) and is continued; false when there is none.
bool continueCommandFromSignal() noexcept;

}  // namespace talvik
