// The two ways a run ends: the normal end and the fatal error report.
#pragma once

#include <cstdint>
#include <string>

namespace talvik {

/// Before the logic starts: decides the interactive flag and takes over the
/// interrupt and termination signals for the run.
void startRun();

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

}  // namespace talvik
