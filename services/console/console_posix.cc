#include "services/console/console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "services/core/call_site.h"
#include "services/core/errors.h"
#include "services/console/key_decoder.h"
#include "services/console/console_text.h"
#include "services/console/redirected_output.h"
#include "services/console/screen_model.h"
#include "services/console/terminal.h"
#include "services/run/termination.h"
#include "services/core/whole_io.h"

namespace talvik {
namespace {

struct Console {
  bool outputIsTerminal = false;
  bool inputIsTerminal = false;
  ConsoleText text;
  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<KeyDecoder> decoder;
  bool positionLost = false;
  bool abandoned = false;  // text went to the terminal around the model
  bool closed = false;
};

Console& console() {
  static Console instance;
  return instance;
}

// Lines go to a file or pipe as bytes; a terminal that cannot place the
// cursor still gets glyphs only.
std::unique_ptr<RedirectedOutput> linesOutput(int width, bool plainTerminal) {
  if (!plainTerminal) return std::make_unique<RedirectedOutput>(width);
  return std::make_unique<RedirectedOutput>(width, localeGlyphs());
}

}  // namespace

ConsoleText& consoleText() { return console().text; }

// The cursor follows the print position.
void printPositionMoved() {
  Console& c = console();
  if (!c.outputIsTerminal) return;
  c.terminal->placeCursor(c.text.model->row(), c.text.model->column());
}

namespace {

// After a continue or a resize the screen is drawn again from the model,
// unless text was written around it (a failure report).
bool repaintDue() {
  const Console& c = console();
  return c.outputIsTerminal && !c.abandoned && Terminal::repaintWanted();
}

void repaintIfDue() {
  Console& c = console();
  if (!repaintDue()) return;
  c.terminal->repaint(*c.text.model);
  printPositionMoved();
}

// A screen is built whole and reaches the terminal in one write, before
// anything waits: a key, a command, the pause, the end. A signal meanwhile
// writes only its reset; what was built since the last wait is not shown
// until the repaint that the continue asks for.
void flushOutput() {
  Console& c = console();
  flushRedirected();
  if (!c.outputIsTerminal) return;
  repaintIfDue();
  c.terminal->flush();
}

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

// Input from a pipe may keep a question waiting long: a stop or a resize
// meanwhile still gets its repaint. Returns once a byte, the end or an
// error is there for the read to tell.
void awaitRedirectedInput() {
  if (!console().outputIsTerminal) return;
  for (;;) {
    flushOutput();
    RepaintSignalsHeld held;
    if (repaintDue()) continue;  // asked for while the screen went out
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, nullptr, &held.open());
    if (ready < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace

void openConsole() {
  Console& c = console();
  const bool outputTty = isatty(STDOUT_FILENO) == 1;
  c.outputIsTerminal = outputTty && terminalCanShowScreen(STDOUT_FILENO);
  c.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  const TerminalSize size = terminalSize(c.outputIsTerminal ? STDOUT_FILENO : -1);
  c.text.onModel = c.outputIsTerminal;
  c.text.redirected = linesOutput(size.columns, outputTty && !c.outputIsTerminal);
  if (c.outputIsTerminal || c.inputIsTerminal) {
    c.terminal = std::make_unique<Terminal>(c.outputIsTerminal ? STDOUT_FILENO : -1,
                                            c.inputIsTerminal ? STDIN_FILENO : -1, size);
    c.decoder = std::make_unique<KeyDecoder>(c.terminal->keyStrings(), localeGlyphs());
    c.terminal->enterRunModes();
  } else {
    c.decoder = std::make_unique<KeyDecoder>();
  }
  c.text.model = std::make_unique<ScreenModel>(size.columns, size.rows,
                                          c.outputIsTerminal ? c.terminal.get() : nullptr);
  if (c.outputIsTerminal) {
    c.terminal->showing(*c.text.model);
    if (auto at = c.terminal->queryCursor(*c.decoder)) {
      // A cursor on the last row starts on the bottom row of the view.
      c.text.model->setPosition(std::min(at->row, size.rows - 1), at->column);
    }
    printPositionMoved();
  }
}

void openModelConsole(int width, int height, ScreenSink* sink, std::vector<Text> keys) {
  Console& c = console();
  c = Console{};
  openModelText(c.text, width, height, sink, std::move(keys));
  c.decoder = std::make_unique<KeyDecoder>();
}

Text pollKey() {
  Console& c = console();
  flushOutput();
  if (c.text.modelOnly) return nextQueuedKey();
  if (!c.inputIsTerminal) {
    awaitRedirectedInput();
    std::uint8_t byte = 0;
    // Only the real end counts: input left non-blocking is waited for.
    if (readWaiting(STDIN_FILENO, &byte, 1) == 1) return Text(1, static_cast<char>(byte));
    endRun();  // no byte left to answer with
  }
  c.terminal->readInput(*c.decoder, false);
  if (auto key = c.decoder->nextKey()) return *key;
  // A terminal that hung up answers no question: the run ends as at the end
  // of redirected input.
  if (c.terminal->inputGone()) endRun();
  return Text();
}

void awaitKey() {
  Console& c = console();
  for (;;) {
    flushOutput();
    if (!c.inputIsTerminal) return;
    RepaintSignalsHeld held;
    if (repaintDue()) continue;  // asked for while the screen went out
    // A continue or a resize ends the wait; the caller's next poll repaints
    // and waits again. A key typed meanwhile stays in the kernel's queue.
    c.terminal->readInput(*c.decoder, true, &held.open());
    return;
  }
}

void showCursor() {
  Console& c = console();
  flushRedirected();  // the command's output comes after it
  if (!c.terminal) return;
  repaintIfDue();  // the command starts on the tool's screen as it is
  c.terminal->leaveRunModes(c.outputIsTerminal ? c.text.model->row() : 0, c.text.model->column());
}

void adoptCursor() {
  Console& c = console();
  if (!c.terminal) return;
  c.terminal->enterRunModes(true);
  if (!c.outputIsTerminal) return;
  if (auto at = c.terminal->queryCursor(*c.decoder)) {
    c.text.model->setPosition(at->row, at->column);
  }
  printPositionMoved();
}

void closeConsole() {
  Console& c = console();
  flushRedirected();
  if (c.closed || !c.terminal) return;
  repaintIfDue();  // the last screen as it should stay under the prompt
  c.closed = true;
  const bool moveCursor = c.outputIsTerminal && !c.positionLost;
  c.terminal->leaveRunModes(moveCursor ? c.text.model->row() : 0,
                            moveCursor ? c.text.model->column() : 0);
}

void abandonConsoleOutput() {
  // No operation fails half done, so nothing built is half an item: all of
  // it was shown as far as the logic knows, and it goes before the report.
  flushRedirected();
  console().abandoned = true;
  if (console().terminal) console().terminal->yieldToPlainText();
}

void consolePositionLost() { console().positionLost = true; }

void waitAnyKey() {
  Console& c = console();
  flushOutput();
  if (!c.inputIsTerminal) return;
  c.terminal->discardInput(*c.decoder);
  for (;;) {
    const int got = c.terminal->readInput(*c.decoder, true);
    if (c.decoder->nextKey() || c.terminal->inputGone()) return;
    // Any key will do, also one that gives no key result (keypad 5, say):
    // input that came and left no sequence pending was a key press.
    if (got > 0 && !c.decoder->deadline()) return;
  }
}

void restoreConsoleFromSignal() noexcept { Terminal::restoreFromSignal(); }

void resumeConsoleFromSignal() noexcept { Terminal::resumeFromSignal(); }

void resizeConsoleFromSignal() noexcept { Terminal::windowChangedFromSignal(); }

}  // namespace talvik
