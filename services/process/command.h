// Reaching outside the tool's own process: the command line it was started
// with, and command lines run through the command interpreter.
#pragma once

#include "services/core/here.h"
#include "services/core/text.h"

namespace talvik {

/// Keeps the text that followed the program's name (hostCommandTail);
/// called once from main.
void setCommandLine(int argc, const char* const* argv);

/// That text with leading blanks skipped, cut at the first CR, a to z
/// upper-cased.
Text commandTail();

/// Runs `text` through the command interpreter (the first COMSPEC= entry of
/// the environment, else /bin/sh) as `INTERPRETER -c TEXT` and waits for it.
/// Its exit status is not read. More than 124 characters, or an interpreter
/// that cannot be started, end the run.
void runCommand(const Text& text, const Here& where = Here::current());

// For the signal handlers while a command runs; async-signal-safe. Where the
// tool holds the terminal's foreground, the command leads a process group
// of its own and is handed the terminal, as a shell does; a tool without a
// controlling terminal gives it a group of its own too.

/// An ending signal: the command gets it (its group, or the interpreter
/// alone where it shares the tool's) and is waited for; after a few seconds
/// it is killed. The terminal comes back to the tool's group.
void endCommandFromSignal(int signalNumber) noexcept;
/// A stop: passed on to the command that has the terminal; false when none.
bool stopCommandFromSignal() noexcept;
/// A continue: the command that was handed the terminal gets it back (when
/// the tool has it) and is continued; false when there is none.
bool continueCommandFromSignal() noexcept;

}  // namespace talvik
