// Reaching outside the tool's own process: the command line it was started
// with, and command lines run through the command interpreter.
#pragma once

#include "core/here.h"
#include "core/text.h"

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

/// How a command ended, as far as the host can tell: its exit status, the
/// interpreter's word that it could not start it, or the signal that ended
/// it, seen directly or through the shell's status of 128 + its number.
struct CommandEnd {
  enum class Way { Exited, NotStarted, Signalled, SignalledInShell };
  Way way = Way::Exited;
  long long value = 0;  ///< the exit status; for the signalled ways the signal's number

  bool succeeded() const { return way == Way::Exited && value == 0; }
};

/// How the command that runCommand last ran ended; kept, not returned, as
/// nothing on the screens depends on it. A success before any command.
CommandEnd lastCommandEnd();

}  // namespace talvik
