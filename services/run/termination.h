// The end of the run, normal or after a failure report: every file closed,
// the pause, the console handed back, in that order. A signal handler gets
// the same with async-signal-safe calls alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvik {

/// Whether a failure report pauses for a key: both standard streams are
/// the user's terminal or console. Set as the run starts.
void setInteractive(bool interactive);

/// A line for standard error, for what the screens do not say (a header
/// left alone, an index not rebuilt): kept in order and written at the end
/// of the run, after the closing block or the report's pause, once the
/// console is handed back, so that it stays in sight under the prompt.
void noteAfterRun(std::string_view line);

/// The line to note should a signal end the run while the next command
/// runs: `before`, the signal's number, `after`. Until the next call;
/// empty texts: none.
void noteIfSignalEndsCommand(std::string_view before, std::string_view after);

/// Ends the run normally: closes every file, hands the console back, exit 0.
[[noreturn]] void endRun();

/// Ends the run once a failure report is out: closes every file (a failure
/// there is reported in its turn and comes back here), pauses for a key
/// where the run is interactive, hands the console back, exit 0.
[[noreturn]] void endRunAfterReport(std::uint8_t errorNumber);

/// The pause after a report has been made: a failure after it has nothing
/// left to report to.
bool reportPaused() noexcept;

/// Async-signal-safe, for a signal that ends the run: a command running is
/// ended by the same signal, written records are synced, every file is
/// closed and the console put back as found; then the lines noted so far
/// go to standard error, those not yet written, as far as it takes them
/// within the run's grace time from the signal, or at once after it. The
/// caller then ends the process.
void endRunFromSignal(int signalNumber) noexcept;

}  // namespace talvik
