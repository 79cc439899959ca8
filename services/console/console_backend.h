// What the console needs of the host's screen and keyboard: a terminal on
// POSIX hosts, the console window on Windows. The shared console decides
// what is shown and when; a backend shows the model its own way, takes the
// host's modes on and off and turns what is typed into key results.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>

#include "services/console/key_decoder.h"
#include "services/console/redirected_output.h"
#include "services/console/screen_model.h"
#include "core/text.h"

namespace talvik {

struct ConsoleSize {
  int columns;
  int rows;
};

/// The largest screen the tool takes from a terminal or a console window:
/// the screen is modelled cell by cell, and a window that claims to be
/// enormous must not cost gigabytes and minutes of blanks.
inline constexpr int kMaxConsoleColumns = 1000;
inline constexpr int kMaxConsoleRows = 1000;

inline ConsoleSize cappedConsoleSize(int columns, int rows) {
  return {std::min(columns, kMaxConsoleColumns), std::min(rows, kMaxConsoleRows)};
}

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  /// Where the model's changes go; nullptr when output is no screen.
  virtual ScreenSink* sink() = 0;
  /// From now on `model` is the screen shown; where the cursor stood when
  /// the run began, when the host tells.
  virtual std::optional<CursorReport> startShowing(const ScreenModel& model) = 0;
  /// The print position moved to `row`, `column`.
  virtual void printPositionMoved(int row, int column) = 0;
  /// What changed since the last flush reaches the screen, in one go.
  virtual void flush() = 0;
  /// Text goes to the screen around the model next (a failure report).
  virtual void yieldToPlainText() = 0;

  /// The modes found at start; the cursor shown, at `at` or where it stands.
  virtual void leaveModes(std::optional<CursorReport> at) = 0;
  /// After a command: the run's modes back, and where the command left the
  /// cursor, when the host tells.
  virtual std::optional<CursorReport> resumeAfterCommand() = 0;

  /// With keys redirected: returns once standard input has a byte, its end
  /// or an error to tell, the screen kept up meanwhile.
  virtual void awaitRedirectedInput() = 0;
  /// The oldest key typed, without waiting.
  virtual std::optional<Text> nextKey() = 0;
  /// The keyboard went away: no key will ever come.
  virtual bool inputGone() const = 0;
  /// Blocks until a key may be waiting, or the screen wants drawing again.
  virtual void awaitKey() = 0;
  /// Drops what was typed ahead and waits for one key of any kind.
  virtual void waitAnyKey() = 0;
};

/// The host's console as the run found it, taken into the run's modes.
struct HostConsole {
  ConsoleSize size{80, 25};
  /// Output shows the screen model; otherwise text goes out as lines.
  bool screen = false;
  /// Keys come from a keyboard; otherwise one byte of input is one key.
  bool keyboard = false;
  std::unique_ptr<RedirectedOutput> lines;
  /// None when both streams are redirected.
  std::unique_ptr<ConsoleBackend> backend;
};

HostConsole openHostConsole();

/// Async-signal-safe: the host's console as found.
void restoreHostConsoleFromSignal() noexcept;
/// Async-signal-safe: the run's modes back after a stop.
void resumeHostConsoleFromSignal() noexcept;
/// Async-signal-safe: the window changed size.
void resizeHostConsoleFromSignal() noexcept;

}  // namespace talvik
