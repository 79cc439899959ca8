// What the run's end (services/termination.cc) shares with the host's own
// part of it (the signals, or the Windows console's control events).
#pragma once

#include <cstdint>

namespace talvik {

/// Whether a failure report pauses for a key: both standard streams are
/// the user's terminal or console. Set as the run starts.
void setInteractive(bool interactive);

/// Before the console exists: CR LF, the message, CR LF, no location, no
/// pause, exit status 0.
[[noreturn]] void startupFailure(std::uint8_t errorNumber);

}  // namespace talvik
