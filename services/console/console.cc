// The console as every host has it: where text goes (into the screen model,
// or as lines of bytes when output is redirected), when the screen goes
// out, and what a key is. The host's backend shows the model and reads the
// keyboard.
#include "services/console/console.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "services/console/console_backend.h"
#include "services/console/redirected_output.h"
#include "services/console/screen_model.h"
#include "core/call_site.h"
#include "core/errors.h"
#include "core/outside_waits.h"
#include "core/whole_io.h"
#include "services/run/fatal_error.h"
#include "services/run/termination.h"

namespace talvik {
namespace {

struct Console {
  /// Text goes into the model: a screen shows it, or it is the model alone.
  bool onModel = false;
  bool screen = false;
  bool keyboard = false;
  /// A console of the model alone, for tests and fuzz targets: keys come
  /// from the queue, no descriptor or handle is touched.
  bool modelOnly = false;
  std::vector<Text> queuedKeys;
  std::size_t nextQueuedKey = 0;
  std::unique_ptr<ScreenModel> model;
  std::unique_ptr<RedirectedOutput> redirected;
  std::string redirectedPending;  // lines built since the last flush
  // After the model: a backend refers to it until it is gone.
  std::unique_ptr<ConsoleBackend> backend;
  bool positionLost = false;
  bool closed = false;
};

Console& console() {
  static Console instance;
  return instance;
}

void printPositionMoved() {
  Console& c = console();
  if (c.screen) c.backend->printPositionMoved(c.model->row(), c.model->column());
}

CursorReport printPosition() {
  const ScreenModel& model = *console().model;
  return {model.row(), model.column()};
}

// Lines built since the last flush go to standard output.
void flushRedirected() {
  std::string& pending = console().redirectedPending;
  // A failing write to redirected output is not noticed; a full one that
  // was left non-blocking is waited on, so no screen goes missing.
  writeWhole(1, pending.data(), pending.size());
  pending.clear();
}

// A screen is built whole and reaches the host in one go, before anything
// waits: a key, a command, the pause, the end.
void flushOutput() {
  Console& c = console();
  flushRedirected();
  if (c.backend) c.backend->flush();
}

// The next queued key; at the end of the queue the run ends, as at the end
// of redirected input.
Text nextQueuedKey() {
  Console& c = console();
  if (c.nextQueuedKey == c.queuedKeys.size()) endRun();
  return std::move(c.queuedKeys[c.nextQueuedKey++]);
}

}  // namespace

void openConsole() {
  Console& c = console();
  HostConsole host = openHostConsole();
  c.screen = host.screen;
  c.onModel = host.screen;
  c.keyboard = host.keyboard;
  c.redirected = std::move(host.lines);
  c.backend = std::move(host.backend);
  c.model = std::make_unique<ScreenModel>(host.size.columns, host.size.rows,
                                          c.backend ? c.backend->sink() : nullptr);
  if (!c.screen) return;
  if (auto at = c.backend->startShowing(*c.model)) {
    // A cursor on the last row starts on the bottom row of the view.
    c.model->setPosition(std::min(at->row, host.size.rows - 1), at->column);
  }
  printPositionMoved();
}

void openModelConsole(int width, int height, ScreenSink* sink, std::vector<Text> keys) {
  Console& c = console();
  // A model of the same size is blanked again rather than made anew, and
  // the redirected output's state set afresh: a fuzz target opens one for
  // every input.
  std::unique_ptr<ScreenModel> model = std::move(c.model);
  std::unique_ptr<RedirectedOutput> redirected = std::move(c.redirected);
  c = Console{};
  c.onModel = true;
  c.modelOnly = true;
  c.queuedKeys = std::move(keys);
  if (redirected) {
    *redirected = RedirectedOutput(width);
    c.redirected = std::move(redirected);
  } else {
    c.redirected = std::make_unique<RedirectedOutput>(width);
  }
  if (model && model->width() == std::max(width, 1) && model->height() == std::max(height, 2)) {
    model->reset(sink);
    c.model = std::move(model);
  } else {
    c.model = std::make_unique<ScreenModel>(width, height, sink);
  }
}

ScreenModel& consoleModel() { return *console().model; }

void setColours(std::int16_t foreground, std::int16_t background, const Here& where) {
  LogicCall call(where);
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    fatalError(err::IllegalFunctionCall);
  }
  const std::uint8_t attribute = attributeOf(foreground, background);
  console().model->setAttributes(attribute, attribute);
}

void clearScreen() {
  console().model->clear();
  printPositionMoved();
}

void writeText(const Text& text) {
  Console& c = console();
  if (c.onModel) {
    c.model->writeItem(text);
    printPositionMoved();
  } else {
    c.redirected->writeItem(text, c.redirectedPending);
  }
}

void writeNumber(long long value) { writeText(numericForm(value)); }

void endLine() {
  Console& c = console();
  if (c.onModel) {
    c.model->endLine();
    printPositionMoved();
  } else {
    c.redirected->endLine(c.redirectedPending);
  }
}

void writeLine(const Text& text) {
  writeText(text);
  endLine();
}

bool printPositionBelowView() {
  const Console& c = console();
  return c.onModel && c.model->row() >= c.model->height();
}

Text pollKey() {
  Console& c = console();
  flushOutput();
  noteOutsideWait();
  if (c.modelOnly) return nextQueuedKey();
  if (!c.keyboard) {
    if (c.backend) c.backend->awaitRedirectedInput();
    std::uint8_t byte = 0;
    // Only the real end counts: input left non-blocking is waited for.
    if (readWaiting(0, &byte, 1) == 1) return Text(1, static_cast<char>(byte));
    endRun();  // no byte left to answer with
  }
  if (auto key = c.backend->nextKey()) return *key;
  // A keyboard that went away answers no question: the run ends as at the
  // end of redirected input, rather than polling it for ever.
  if (c.backend->inputGone()) endRun();
  return Text();
}

void awaitKey() {
  Console& c = console();
  flushOutput();
  noteOutsideWait();
  if (c.keyboard) c.backend->awaitKey();
}

void showCursor() {
  Console& c = console();
  flushRedirected();  // the command's output comes after it
  if (c.backend) c.backend->leaveModes(printPosition());
}

void adoptCursor() {
  Console& c = console();
  if (!c.backend) return;
  const std::optional<CursorReport> at = c.backend->resumeAfterCommand();
  if (!c.screen) return;
  if (at) c.model->setPosition(at->row, at->column);
  printPositionMoved();
}

void closeConsole() {
  Console& c = console();
  flushRedirected();
  if (c.closed || !c.backend) return;
  c.closed = true;
  try {
    c.backend->leaveModes(c.positionLost ? std::nullopt : std::optional(printPosition()));
  } catch (const std::bad_alloc&) {
    // No memory for the bytes that leave the run's modes: the ones made
    // ready when the terminal was taken need none. Thrown on, it would
    // leave the terminal as the run had it, or abort a report.
    restoreConsoleFromSignal();
  }
}

void abandonConsoleOutput() {
  // No operation fails half done, so nothing built is half an item: all of
  // it was shown as far as the logic knows, and it goes before the report.
  Console& c = console();
  flushRedirected();
  if (c.backend) c.backend->yieldToPlainText();
}

void consolePositionLost() { console().positionLost = true; }

void waitAnyKey() {
  noteOutsideWait();
  Console& c = console();
  flushOutput();
  if (c.keyboard) c.backend->waitAnyKey();
}

void restoreConsoleFromSignal() noexcept { restoreHostConsoleFromSignal(); }

void resumeConsoleFromSignal() noexcept { resumeHostConsoleFromSignal(); }

void resizeConsoleFromSignal() noexcept { resizeHostConsoleFromSignal(); }

}  // namespace talvik
