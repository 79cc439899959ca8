// The fatal error report: the one way a failure ends the run. Before the
// console is open it is the start-up failure instead.
#pragma once

#include <cstdint>
#include <string>

namespace talvik {

/// Right after the standard descriptors are claimed: a failure that no code
/// handles (an allocation that fails anywhere, say) becomes a report and
/// the normal exit status, never an abort. Until consoleReady() it is the
/// start-up failure.
void takeOverUnhandledFailures();

/// The console is open: from here on a failure gets the fatal report.
void consoleReady();

/// Reports a failure at the logic's call in progress and ends the run with
/// exit status 0. Never returns.
[[noreturn]] void fatalError(std::uint8_t errorNumber);

/// Before the console exists: CR LF, the message, CR LF, no location, no
/// pause, exit status 0.
[[noreturn]] void startupFailure(std::uint8_t errorNumber);

/// The report line as written: CR LF, message, " in module TALVIK  ",
/// " at address SSSS:OOOO", CR LF.
std::string reportLine(std::uint8_t errorNumber, std::uint16_t segment, std::uint16_t offset);

}  // namespace talvik
