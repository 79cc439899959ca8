// The terminal backend: shows the screen model's changes on a real terminal
// and reads its keys. Capabilities come from terminfo where the terminal's
// entry has them, xterm-compatible sequences otherwise. The model owns line
// wrapping, so autowrap is off during the run and the scrolling region is the
// text view: row H never scrolls. The model keeps the size it had at start;
// a window resized since shows the part of it that fits. Every mode changed
// is put back on the way out, also from a signal handler.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/console/console_backend.h"
#include "services/console/key_decoder.h"
#include "services/console/screen_model.h"
#include "core/locale_glyphs.h"

namespace talvik {

/// The size of the terminal on `fd`, 80x25 when it cannot be told, at most
/// kMaxConsoleColumns by kMaxConsoleRows.
ConsoleSize terminalSize(int fd);

/// False for a terminal (TERM=dumb and the like) that cannot place the cursor.
bool terminalCanShowScreen(int fd);

/// What the signal handlers write back; prepared by the terminal.
struct SignalReset;

class Terminal : public ScreenSink {
 public:
  /// `outFd` shows the screen (-1 when output is redirected); `inFd` gives
  /// keys and the terminal's replies (-1 when there is none).
  Terminal(int outFd, int inFd, ConsoleSize size);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// The terminal's own key strings, for the key decoder.
  std::vector<KeyString> keyStrings() const;

  /// The tool's modes: raw input (switched at once, so type-ahead stays),
  /// autowrap off, scrolling region rows 1 to H-1, cursor hidden. The
  /// window's size is read again. `afterCommand`: first the main screen
  /// and normal cursor-key and keypad modes, whatever the command left on.
  void enterRunModes(bool afterCommand = false);
  /// The modes found at start, the cursor shown at `row`, `column` (a
  /// column past the last one is the last); the screen is left as it is.
  /// `row` 0 leaves the cursor where it stands.
  void leaveRunModes(int row, int column);

  void placeCursor(int row, int column);
  /// The model that a scroll in a window shorter than it reads back from.
  void showing(const ScreenModel& model) { model_ = &model; }
  /// The whole screen drawn again from `model`: the window's size read
  /// again, the window cleared, and every cell of the part of the model
  /// that fits painted with its colours. The cursor is left unknown.
  void repaint(const ScreenModel& model);
  /// Everything built since the last flush, in one write.
  void flush();
  /// Text goes to the terminal around the screen next (a failure report):
  /// it wraps, and where it leaves the cursor and pen is not known.
  void yieldToPlainText();

  /// Reads what the terminal has sent into `decoder`; with `wait`, blocks
  /// until something came, the decoder's deadline passed or a signal came.
  /// `waitMask`, when given, is the signal mask while blocked (taken on
  /// atomically with the wait). Returns the number of bytes read.
  int readInput(KeyDecoder& decoder, bool wait, const sigset_t* waitMask = nullptr);
  /// The terminal hung up: no key will ever come.
  bool inputGone() const { return inputGone_; }
  /// Drops keys typed ahead, in the kernel and in `decoder`.
  void discardInput(KeyDecoder& decoder);
  /// Asks where the cursor stands; nothing when the terminal does not say.
  std::optional<CursorReport> queryCursor(KeyDecoder& decoder);
  /// queryCursor in two steps, for a decoder that has read nothing yet: the
  /// question goes out (false: there is no terminal to ask), and whatever
  /// does not need the reply can be done while the terminal answers; then
  /// the reply is read into `decoder`.
  bool askCursor();
  std::optional<CursorReport> awaitCursorReport(KeyDecoder& decoder);
  /// The locale's glyphs for the cells, made at their first use unless made
  /// before (they read the locale and may open a converter).
  const LocaleGlyphs& glyphs();

  // ScreenSink
  void putCell(int row, int column, std::uint8_t byte, std::uint8_t attribute) override;
  void scrollView(std::uint8_t fill) override;
  void clearRows(int first, int last, std::uint8_t fill) override;
  void bell() override;

  /// Async-signal-safe: writes the prepared reset bytes and the termios found.
  static void restoreFromSignal() noexcept;
  /// Async-signal-safe: the run's modes back after a stop, unless a command
  /// had the terminal; the screen is then wanted again whole.
  static void resumeFromSignal() noexcept;
  /// Async-signal-safe: the window changed size; the screen is wanted again.
  static void windowChangedFromSignal() noexcept;
  /// A continue or a resize came since the last repaint (or since the run's
  /// modes were last taken, which reads the window's size too).
  static bool repaintWanted() noexcept;

 private:
  void loadCapabilities();
  void setAttribute(std::uint8_t attribute);
  void moveTo(int row, int column);
  void readWindow();
  int shownRows() const;
  int shownColumns() const;
  // One row of the model as it stands, every cell that fits; with
  // `skipErased`, blanks the erase before it already painted are left.
  void paintRow(const ScreenModel& model, int row, bool skipErased);
  // The screen is built in a buffer of a size fixed at start: a screen
  // larger than it goes out in several writes, and no output, the fatal
  // path's included, ever needs memory the run may no longer have.
  void emit(std::string_view bytes);
  void forgetStateAfterSignal();
  std::string scrollRegion(int top, int bottom) const;
  std::string fullRegion() const;
  std::string viewRegion() const;
  termios runModes() const;
  // A mode the run changes: the bytes that take it on, and those that put
  // it back. The run's modes go on in the table's order and come off in
  // the reverse one, on every way out.
  struct ModePair {
    std::string enter;
    std::string leave;
  };
  std::vector<ModePair> runModePairs() const;
  std::string runModeBytes() const;
  std::string leaveModeBytes() const;
  void prepareSignalReset();

  int out_;
  int in_;
  bool ownsIn_ = false;
  ConsoleSize size_;    // the model's, fixed at start
  ConsoleSize window_;  // the window's, as last read
  const ScreenModel* model_ = nullptr;
  const LocaleGlyphs* glyphs_ = nullptr;  // made by glyphs()
  bool haveSavedModes_ = false;
  termios savedModes_{};
  bool inputGone_ = false;
  Millis askedAt_ = 0;  // when the cursor was last asked for
  const SignalReset* signalReset_ = nullptr;  // published for the handlers

  std::string pending_;
  int cursorRow_ = 0;  // 0: unknown
  int cursorColumn_ = 0;
  int attribute_ = -1;  // -1: unknown
  int resetsSeen_ = 0;  // resets from signal handlers that the state above has seen

  // Capability strings.
  std::string cup_, csr_, hide_, show_, autowrapOff_, autowrapOn_, reset_, bell_;
  std::string saveCursor_, restoreCursor_, setaf_, setab_, blink_, bold_;
  std::string metaKeys_, metaKeysBack_;
  std::string eraseLine_;  // with the pen's background: only where the entry says bce
  std::string eraseToEnd_;  // in whatever background the terminal erases with
  std::string exitAlternate_, keypadLocal_;
  bool erasePaints_ = false;  // bce
  int colours_ = 0;
  bool terminfo_ = false;
};

}  // namespace talvik
