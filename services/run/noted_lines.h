// The lines for standard error that the run notes as it goes, kept so that
// a signal that ends the run can still write every one of them, without
// memory of its own and without waiting past the run's grace time.
#pragma once

#include <cstddef>
#include <string_view>

namespace talvik {

/// Keeps `line` and a line end. A reader in a signal handler sees it whole
/// or not at all, whatever moment it comes. Where no memory is left for it,
/// that is kept instead, to be said once after the lines.
void keepNotedLine(std::string_view line);

/// Writes the lines kept and not yet written to standard error, waiting for
/// room as long as it takes. An ending signal meanwhile finds written what
/// went out, and writes on from the first byte that did not.
void writeNotedLines();

/// Async-signal-safe: writes what writeNotedLines would, then `last` (when
/// not empty), waiting for room until `deadline` (monotonicMillis) at the
/// latest; past it, what goes out at once; the rest is left.
void writeNotedLinesFromSignal(std::string_view last, long long deadline) noexcept;

// For the writers of each host: the kept bytes in order, and how far they
// have gone out.

/// Whole lines not yet written, at most `most` bytes of them (or the first
/// line, where that alone is longer); empty once all are written.
struct Unwritten {
  const void* block = nullptr;
  std::size_t at = 0;
  std::string_view bytes;
};
Unwritten unwrittenLines(std::size_t most) noexcept;
/// `count` bytes of `from` are written.
void markWritten(const Unwritten& from, std::size_t count) noexcept;
/// The line for a line that could not be kept, once: empty when none was
/// lost or it is written already. `markLostLineWritten` when it is.
std::string_view lostLine() noexcept;
void markLostLineWritten() noexcept;

}  // namespace talvik
