// Reaching outside the tool's own process: the command line it was started
// with, and command lines run through the command interpreter.
#pragma once

#include "services/here.h"
#include "services/text.h"

namespace talvik {

/// Keeps the program's arguments; called once from main.
void setCommandLine(int argc, const char* const* argv);

/// The arguments joined by single blanks, leading blanks skipped, cut at the
/// first CR, a to z upper-cased.
Text commandTail();

/// Runs `text` through the command interpreter (the first COMSPEC= entry of
/// the environment, else /bin/sh) as `INTERPRETER -c TEXT` and waits for it.
/// Its exit status is not read. More than 124 characters, or an interpreter
/// that cannot be started, end the run.
void runCommand(const Text& text, const Here& where = Here::current());

}  // namespace talvik
