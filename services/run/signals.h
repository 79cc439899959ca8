// The run's signals: interrupt keys quiet, every ending signal leaving the
// terminal as found, stops and continues handing the terminal back and
// forth, crashes restoring it on the way down. On Windows, the console's
// control events and crashes.
#pragma once

namespace talvik {

/// Takes over the signals for the run; dispositions found ignored stay so.
void takeOverSignals();

/// Signal dispositions for a child process: the default behaviour back.
void restoreDefaultSignalsForChild();

/// While a command runs in a process group of its own and that group was
/// stopped: the run stops with it, as a job does, and returns when
/// continued (at once where nothing can continue it).
void stopWithCommand();

}  // namespace talvik
