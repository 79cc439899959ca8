// The two ways a run ends: the normal end and the fatal error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvik {

/// First thing in main: each of descriptors 0, 1 and 2 that is closed is
/// opened on /dev/null (0 for reading, 1 and 2 for writing), so that no file
/// of the base can ever take one of them.
void claimStandardDescriptors();

/// Right after: a failure that no code handles (an allocation that fails
/// anywhere, say) becomes a report and the normal exit status, never an
/// abort. Until consoleReady() it is the start-up failure: CR LF, the
/// message, CR LF, no location, no pause, status 0.
void takeOverUnhandledFailures();

/// Before the console is taken: too little memory for a library that has no
/// way to fail (the terminal description's reader crashes, or exits with a
/// message of its own) is the start-up failure "Out of memory" instead.
void checkRoomToStart();

/// Before the logic starts: decides the interactive flag and takes over the
/// interrupt and termination signals for the run.
void startRun();

/// The console is open: from here on a failure gets the fatal report.
void consoleReady();

/// Reports a failure at the logic's call in progress and ends the run with
/// exit status 0. Never returns.
[[noreturn]] void fatalError(std::uint8_t errorNumber);

/// Ends the run normally: closes every file, hands the console back, exit 0.
[[noreturn]] void endRun();

/// The report line as written: CR LF, message, " in module TALVIK  ",
/// " at address SSSS:OOOO", CR LF.
std::string reportLine(std::uint8_t errorNumber, std::uint16_t segment, std::uint16_t offset);

/// Signal dispositions for a child process: the default behaviour back.
void restoreDefaultSignalsForChild();

/// While a command runs in a process group of its own and that group was
/// stopped: the run stops with it, as a job does, and returns when
/// continued (at once where nothing can continue it).
void stopWithCommand();

}  // namespace talvik
