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

}  // namespace talvik
