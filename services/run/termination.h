// Every way out of the run, side by side, each built from the same steps
// in the same order: the files closed, the pause after a report, the
// console handed back, the noted lines written, the exit. A way out that
// a signal, a crash or a failure while failing takes makes them with
// async-signal-safe calls alone.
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

/// The line to note should a record be made durable but its file then fail
/// to close: `before`, the record's number, `after`. Empty texts: none.
void noteIfDurableButNotClosed(std::string_view before, std::string_view after);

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

/// Before the console exists: the console put back as found (its opening
/// may have changed it before it failed), CR LF, the message, CR LF, no
/// location, no pause, exit status 0.
[[noreturn]] void endRunAtStartup(std::uint8_t errorNumber) noexcept;

/// A crash: written records synced and every file closed, the console put
/// back as found, and the lines noted so far written as a signal's end
/// writes them; the caller lets the crash take its course.
void endRunFromCrash() noexcept;

/// A failure while a failure is reported, or after the pause: what needs no
/// memory, the noted lines too, then exit status 0.
[[noreturn]] void endRunOnReentry() noexcept;

/// The console window closed, a logoff or a shutdown (Windows), from the
/// system's own thread beside the run's: the console put back and the noted
/// lines written; the files are left alone, as the run's own thread may be
/// writing a record right then, and what was written is the system's to
/// keep. The system then ends the process.
void endRunFromConsoleClose() noexcept;

}  // namespace talvik
