// How the bridge ends: with RAMSG's errorlevel, with a plain message and a
// status of its own when it cannot run RAMSG, or of the signal that stopped
// it; its temporary folder is removed on every one of these ways out.
#pragma once

#include <sys/types.h>

#include <string>

#include "run_log.h"

namespace talvik::bridge {

/// The exit status when the bridge itself cannot run RAMSG.
inline constexpr int kOwnFailure = 125;

/// Takes over the signals that ask a program to stop (unless they were
/// ignored when the bridge started), so that it can tidy up first.
void takeOverStopSignals();
/// Holds the stop signals back until unblockStopSignals(), e.g. while the
/// child's id is not yet known.
void blockStopSignals();
void unblockStopSignals();
/// In a new child, before it runs another program: the dispositions and
/// the mask the bridge found.
void restoreSignalsForChild();
/// The child that a stop signal is passed on to.
void setChild(pid_t child);
bool stopRequested();

/// The folder that every way out removes from now on.
void ownTemporaryFolder(const std::string& path);

/// This run's entry in the log, filled in as the run goes; finish() adds it
/// to the log.
RunEntry& thisRun();

/// Adds this run's entry to the log now, as stopped by the signal that
/// came in, so that it is there however soon the bridge is killed after;
/// finish() then adds no second one.
void logStopNow();

/// From now on the run is the probe: fail() answers "refused" with its
/// message, and nothing is logged.
void startProbe();
/// The probe's answer that the run would start dosbox: "ready", status 0.
[[noreturn]] void answerProbeReady();

/// Removes the temporary folder, logs the run and exits with `status`, or
/// dies of the stop signal that came in meanwhile.
[[noreturn]] void finish(int status);

/// "ramsg: `message`" on standard error and as the run's end in the log,
/// then finish(kOwnFailure); for the probe, its answer "refused".
[[noreturn]] void fail(const std::string& message);

/// "ramsg: `message`" on standard error, its controls but newlines and tabs
/// as '?'; the run goes on.
void note(const std::string& message);

/// Writes all of `bytes` to `fd`; false when it no longer takes them.
bool writeAll(int fd, const std::string& bytes);

}  // namespace talvik::bridge
