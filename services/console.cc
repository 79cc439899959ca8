/*
 * Joins the program's text output and key input to a terminal or to redirected streams, each side
 * decided on its own. openConsole must come first: it builds the one shared Console whose parts
 * the other functions use. Output goes through the screen model to the terminal, or through
 * RedirectedOutput to standard output; terminal input passes through the key decoder, which holds
 * keys until they are asked for. showCursor and adoptCursor bracket a time when another process
 * has the terminal.
 */
#include "services/console.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "services/call_site.h"
#include "services/errors.h"
#include "services/key_decoder.h"
#include "services/redirected_output.h"
#include "services/screen_model.h"
#include "services/terminal.h"
#include "services/termination.h"

namespace talvik {
namespace {

struct Console {
  bool outputIsTerminal = false;
  bool inputIsTerminal = false;
  // Set when either side is a terminal, so a non-null pointer does not mean that output is one;
  // outputIsTerminal has to be tested separately.
  std::unique_ptr<Terminal> terminal;
  // Declared after the terminal it points to, and so destroyed before it.
  std::unique_ptr<ScreenModel> model;
  std::unique_ptr<RedirectedOutput> redirected;
  std::unique_ptr<KeyDecoder> decoder;
  bool positionLost = false;
  bool closed = false;
};

Console& console() {
  static Console instance;
  return instance;
}

void writeRedirected(const std::string& bytes) {
  // A failing or short write to redirected output is not noticed.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A short write goes on from where it stopped: 4 of 10 bytes taken leaves 6, from offset 4.
    done += static_cast<std::size_t>(n);
  }
}

// Every operation is on the screen when it returns; the cursor follows the
// print position.
void showOnTerminal() {
  Console& c = console();
  if (!c.outputIsTerminal) return;
  // The cursor move is queued before the flush, so that it goes out with the text.
  c.terminal->placeCursor(c.model->row(), c.model->column());
  c.terminal->flush();
}

}  // namespace

void openConsole() {
  Console& c = console();
  c.outputIsTerminal = isatty(STDOUT_FILENO) == 1 && terminalCanShowScreen(STDOUT_FILENO);
  c.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  const TerminalSize size = terminalSize(c.outputIsTerminal ? STDOUT_FILENO : -1);
  c.redirected = std::make_unique<RedirectedOutput>(size.columns);
  // A side that is not a terminal is passed on as descriptor -1.
  if (c.outputIsTerminal || c.inputIsTerminal) {
    c.terminal = std::make_unique<Terminal>(c.outputIsTerminal ? STDOUT_FILENO : -1,
                                            c.inputIsTerminal ? STDIN_FILENO : -1, size);
    c.decoder = std::make_unique<KeyDecoder>(c.terminal->keyStrings(), c.terminal->utf8());
    c.terminal->enterRunModes();
  } else {
    c.decoder = std::make_unique<KeyDecoder>();
  }
  // Built even for redirected output, with no terminal behind it, because setColours and
  // clearScreen use the model without testing for it.
  c.model = std::make_unique<ScreenModel>(size.columns, size.rows,
                                          c.outputIsTerminal ? c.terminal.get() : nullptr);
  if (c.outputIsTerminal) {
    // The decoder must exist by now, since the terminal's answer arrives among the typed bytes.
    if (auto at = c.terminal->queryCursor(*c.decoder)) {
      // A cursor on the last row starts on the bottom row of the view.
      c.model->setPosition(std::min(at->row, size.rows - 1), at->column);
    }
    showOnTerminal();
  }
}

void setColours(std::int16_t foreground, std::int16_t background,
                const Here& where) {
  LogicCall call(where);
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    fatalError(err::IllegalFunctionCall);
  }
  const std::uint8_t attribute = attributeOf(foreground, background);
  console().model->setAttributes(attribute, attribute);
}

void clearScreen() {
  console().model->clear();
  showOnTerminal();
}

void writeText(const Text& text) {
  Console& c = console();
  if (c.outputIsTerminal) {
    c.model->writeItem(text);
    showOnTerminal();
  } else {
    std::string bytes;
    c.redirected->writeItem(text, bytes);
    writeRedirected(bytes);
  }
}

void writeNumber(long long value) { writeText(numericForm(value)); }

void endLine() {
  Console& c = console();
  if (c.outputIsTerminal) {
    c.model->endLine();
    showOnTerminal();
  } else {
    std::string bytes;
    c.redirected->endLine(bytes);
    writeRedirected(bytes);
  }
}

void writeLine(const Text& text) {
  writeText(text);
  endLine();
}

// Redirected input gives its bytes undecoded, one per call, and blocks until one is there; an
// empty text, meaning no key yet, comes only from a terminal.
Text pollKey() {
  Console& c = console();
  if (!c.inputIsTerminal) {
    std::uint8_t byte = 0;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
      if (n == 1) return Text(1, static_cast<char>(byte));
      if (n < 0 && errno == EINTR) continue;
      endRun();  // no byte left to answer with
    }
  }
  c.terminal->readInput(*c.decoder, false);
  // Keys already decoded are handed out before a hang-up ends the run.
  if (auto key = c.decoder->nextKey()) return *key;
  // A terminal that hung up answers no question: the run ends as at the end
  // of redirected input.
  if (c.terminal->inputGone()) endRun();
  return Text();
}

// Leaves the key in the decoder for the next pollKey. Redirected input needs no wait here, as
// pollKey blocks by itself.
void awaitKey() {
  Console& c = console();
  if (!c.inputIsTerminal) return;
  c.terminal->readInput(*c.decoder, true);
}

void showCursor() {
  Console& c = console();
  if (!c.terminal) return;
  c.terminal->leaveRunModes(c.outputIsTerminal ? c.model->row() : 0, c.model->column());
}

void adoptCursor() {
  Console& c = console();
  if (!c.terminal) return;
  c.terminal->enterRunModes();
  if (!c.outputIsTerminal) return;
  if (auto at = c.terminal->queryCursor(*c.decoder)) {
    // Unlike in openConsole the row is not limited, so printPositionBelowView can tell that a
    // command left the cursor below the view.
    c.model->setPosition(at->row, at->column);
  }
  showOnTerminal();
}

bool printPositionBelowView() {
  const Console& c = console();
  return c.outputIsTerminal && c.model->row() >= c.model->height();
}

void closeConsole() {
  Console& c = console();
  if (c.closed || !c.terminal) return;
  // Set before the modes are left, so a second call does nothing.
  c.closed = true;
  // Once the position is lost the model's row and column no longer count, and 0, 0 is passed in
  // their place.
  const bool moveCursor = c.outputIsTerminal && !c.positionLost;
  c.terminal->leaveRunModes(moveCursor ? c.model->row() : 0, moveCursor ? c.model->column() : 0);
}

void abandonConsoleOutput() {
  if (console().terminal) console().terminal->discardOutput();
}

void consolePositionLost() { console().positionLost = true; }

void waitAnyKey() {
  Console& c = console();
  if (!c.inputIsTerminal) return;
  // Keys typed before the question must not answer it.
  c.terminal->discardInput(*c.decoder);
  for (;;) {
    const int got = c.terminal->readInput(*c.decoder, true);
    if (c.decoder->nextKey() || c.terminal->inputGone()) return;
    // Any key will do, also one that gives no key result (keypad 5, say):
    // input that came and left no sequence pending was a key press.
    if (got > 0 && !c.decoder->deadline()) return;
  }
}

// Goes to a static function of Terminal and not through console(), so a signal handler touches
// neither the local static nor its pointers.
void restoreConsoleFromSignal() noexcept { Terminal::restoreFromSignal(); }

void resumeConsoleFromSignal() noexcept { Terminal::resumeFromSignal(); }

}  // namespace talvik
