// Reads and writes that see a transfer through: interrupted calls go on,
// and a descriptor that another program left non-blocking is waited on.
// The terminal, redirected output, the failure report and the pause all
// write through here.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace talvik {

/// Writes all `length` bytes to `fd`: an interrupted write goes on and a
/// descriptor left non-blocking is waited on while full. False at the first
/// real failure. Async-signal-safe, and allocates nothing.
bool writeWhole(int fd, const char* bytes, std::size_t length) noexcept;
/// One read of up to `length` bytes that waits for them, also on a
/// descriptor left non-blocking: the count read, 0 at the end, -1 on failure.
ssize_t readWaiting(int fd, void* bytes, std::size_t length) noexcept;

/// Milliseconds of a clock that only goes forward, for deadlines;
/// async-signal-safe.
long long monotonicMillis() noexcept;

}  // namespace talvik
