// The console on a terminal: the screen model's changes as the terminal's
// own sequences, keys decoded from what it sends. A continue or a resize
// asks for the screen to be drawn again whole from the model, which happens
// at the console's next wait.
#include "services/console/console_backend.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "services/console/key_decoder.h"
#include "services/console/terminal.h"
#include "core/locale_glyphs.h"

namespace talvik {
namespace {

// The signals that ask for a repaint wait while the console decides to
// block; the wait takes them on again, atomically, and ends when one comes.
// Without that, one arriving between the check and the wait would leave
// the old picture standing until the next key.
class RepaintSignalsHeld {
 public:
  RepaintSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGWINCH);
    sigaddset(&held, SIGCONT);
    sigprocmask(SIG_BLOCK, &held, &open_);
  }
  ~RepaintSignalsHeld() { sigprocmask(SIG_SETMASK, &open_, nullptr); }
  RepaintSignalsHeld(const RepaintSignalsHeld&) = delete;
  RepaintSignalsHeld& operator=(const RepaintSignalsHeld&) = delete;
  /// The mask as it was: the one to wait with.
  const sigset_t& open() const { return open_; }

 private:
  sigset_t open_;
};

class TerminalConsole : public ConsoleBackend {
 public:
  TerminalConsole(bool screen, bool keyboard, ConsoleSize size)
      : screen_(screen), terminal_(screen ? STDOUT_FILENO : -1, keyboard ? STDIN_FILENO : -1, size) {
    // With a screen, the decoder is made behind the first question.
    if (!screen_) makeDecoder();
    terminal_.enterRunModes();
  }

  ScreenSink* sink() override { return screen_ ? &terminal_ : nullptr; }

  std::optional<CursorReport> startShowing(const ScreenModel& model) override {
    model_ = &model;
    terminal_.showing(model);
    // The glyphs and the keys, which read the locale and the entry's key
    // strings, are made while the terminal answers the first question:
    // nothing has been read from it before.
    const bool asked = terminal_.askCursor();
    terminal_.glyphs();
    makeDecoder();
    if (!asked) return std::nullopt;
    return terminal_.awaitCursorReport(*decoder_);
  }

  // The cursor follows the print position.
  void printPositionMoved(int row, int column) override { terminal_.placeCursor(row, column); }

  // A signal meanwhile writes only its reset; what was built since the last
  // wait is not shown until the repaint that the continue asks for.
  void flush() override {
    if (!screen_) return;
    repaintIfDue();
    terminal_.flush();
  }

  void yieldToPlainText() override {
    abandoned_ = true;
    terminal_.yieldToPlainText();
  }

  void leaveModes(std::optional<CursorReport> at) override {
    repaintIfDue();  // the screen as it should stay under a command or the prompt
    terminal_.leaveRunModes(at ? at->row : 0, at ? at->column : 0);
  }

  std::optional<CursorReport> resumeAfterCommand() override {
    terminal_.enterRunModes(true);
    if (!screen_) return std::nullopt;
    return terminal_.queryCursor(decoder());
  }

  // Input from a pipe may keep a question waiting long: a stop or a resize
  // meanwhile still gets its repaint.
  void awaitRedirectedInput() override {
    if (!screen_) return;
    for (;;) {
      flush();
      RepaintSignalsHeld held;
      if (repaintDue()) continue;  // asked for while the screen went out
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const int ready = ::ppoll(&p, 1, nullptr, &held.open());
      if (ready < 0 && errno == EINTR) continue;
      return;
    }
  }

  std::optional<Text> nextKey() override {
    terminal_.readInput(decoder(), false);
    return decoder().nextKey();
  }

  bool inputGone() const override { return terminal_.inputGone(); }

  void awaitKey() override {
    for (;;) {
      {
        RepaintSignalsHeld held;
        // A continue or a resize ends the wait; the caller's next poll
        // repaints and waits again. A key typed meanwhile stays in the
        // kernel's queue.
        if (!repaintDue()) {
          terminal_.readInput(decoder(), true, &held.open());
          return;
        }
      }
      flush();  // asked for while the screen went out
    }
  }

  void waitAnyKey() override {
    terminal_.discardInput(decoder());
    for (;;) {
      const int got = terminal_.readInput(decoder(), true);
      if (decoder().nextKey() || terminal_.inputGone()) return;
      // Any key will do, also one that gives no key result (keypad 5, say):
      // input that came and left no sequence pending was a key press.
      if (got > 0 && !decoder().deadline()) return;
    }
  }

 private:
  // After a continue or a resize the screen is drawn again from the model,
  // unless text was written around it (a failure report).
  bool repaintDue() const { return screen_ && !abandoned_ && Terminal::repaintWanted(); }

  void repaintIfDue() {
    if (!repaintDue()) return;
    terminal_.repaint(*model_);
    terminal_.placeCursor(model_->row(), model_->column());
  }

  // Made once, by the first that needs it.
  KeyDecoder& decoder() {
    if (!decoder_) makeDecoder();
    return *decoder_;
  }
  void makeDecoder() {
    if (!decoder_) decoder_.emplace(terminal_.keyStrings(), localeGlyphs());
  }

  bool screen_;
  Terminal terminal_;
  std::optional<KeyDecoder> decoder_;
  const ScreenModel* model_ = nullptr;
  bool abandoned_ = false;
};

}  // namespace

HostConsole openHostConsole() {
  HostConsole host;
  const bool outputTty = isatty(STDOUT_FILENO) == 1;
  host.screen = outputTty && terminalCanShowScreen(STDOUT_FILENO);
  host.keyboard = isatty(STDIN_FILENO) == 1;
  host.size = terminalSize(host.screen ? STDOUT_FILENO : -1);
  // A terminal that cannot place the cursor still gets glyphs only.
  host.lines = outputTty && !host.screen
                   ? std::make_unique<RedirectedOutput>(host.size.columns, localeGlyphs())
                   : std::make_unique<RedirectedOutput>(host.size.columns);
  if (host.screen || host.keyboard) {
    host.backend = std::make_unique<TerminalConsole>(host.screen, host.keyboard, host.size);
  }
  return host;
}

void restoreHostConsoleFromSignal() noexcept { Terminal::restoreFromSignal(); }

void resumeHostConsoleFromSignal() noexcept { Terminal::resumeFromSignal(); }

void resizeHostConsoleFromSignal() noexcept { Terminal::windowChangedFromSignal(); }

}  // namespace talvik
