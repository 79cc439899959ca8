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
/// More than 124 characters, or an interpreter that cannot be started, end
/// the run.
void runCommand(const Text& text, const Here& where = Here::current());

/// How a command ended: its exit status, or the signal that ended it.
struct CommandEnd {
  bool bySignal = false;
  long long value = 0;  // the exit status, or the signal's number

  bool succeeded() const { return !bySignal && value == 0; }
  /// The interpreter's own word that it found nothing it could run: 127
  /// and 126 from a POSIX shell, 9009 from cmd.exe.
  bool notStarted() const { return !bySignal && (value == 126 || value == 127 || value == 9009); }
};

/// How the command that runCommand last ran ended; kept, not returned, as
/// nothing on the screens depends on it. A success before any command.
CommandEnd lastCommandEnd();

}  // namespace talvik
