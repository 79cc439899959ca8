// The start of a run, step by step in the order they must come: no file of
// the base may take a standard descriptor, no failure may abort, and the
// signals are the run's before the console changes the terminal.
#pragma once

#include "files/host_io.h"

namespace talvik {

/// Every step below, with the command line kept and the console opened,
/// in order; then the logic may start.
void startUp(int argc, char** argv);

// First thing: claimStandardDescriptors (host_io.h), which the companions
// call too.

/// Before the logic starts: decides the interactive flag and takes over
/// the interrupt and termination signals for the run.
void startRun();

/// Before the console is taken: too little memory for a library that has no
/// way to fail (the terminal description's reader crashes, or exits with a
/// message of its own) is the start-up failure "Out of memory" instead.
void checkRoomToStart();

}  // namespace talvik
