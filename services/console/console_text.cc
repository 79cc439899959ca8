/*
 * Routes program output to one of two places, chosen by onModel: the screen model, whose print
 * position the host's cursor then follows, or redirectedPending, which gathers lines until
 * flushRedirected writes them to descriptor 1. A console must be opened first, since the model and
 * the line writer are used without a null check. Static initialisation registers the steps that
 * end the run.
 */
#include "services/console/console_text.h"

#include <utility>

#include "services/core/call_site.h"
#include "services/console/console.h"
#include "services/run/end_steps.h"
#include "services/core/errors.h"
#include "services/run/termination.h"
#include "services/core/whole_io.h"

namespace talvik {

void openModelText(ConsoleText& text, int width, int height, ScreenSink* sink,
                   std::vector<Text> keys) {
  text.onModel = true;
  text.modelOnly = true;
  text.queuedKeys.assign(keys.begin(), keys.end());
  text.redirected = std::make_unique<RedirectedOutput>(width);
  text.model = std::make_unique<ScreenModel>(width, height, sink);
}

void flushRedirected() {
  std::string& pending = consoleText().redirectedPending;
  // A failing write to redirected output is not noticed; a full one that
  // was left non-blocking is waited on, so no screen goes missing.
  writeWhole(1, pending.data(), pending.size());
  // Cleared whatever the write came to, so the same lines never go out twice.
  pending.clear();
}

Text nextQueuedKey() {
  std::deque<Text>& keys = consoleText().queuedKeys;
  // endRun must not return here: front() on an empty deque is undefined.
  if (keys.empty()) endRun();
  Text key = std::move(keys.front());
  keys.pop_front();
  return key;
}

ScreenModel& consoleModel() { return *consoleText().model; }

void setColours(std::int16_t foreground, std::int16_t background, const Here& where) {
  LogicCall call(where);
  // Checked before the colours are packed into one byte: 31 on 15 passes, 32 or -1 ends in the
  // error.
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    fatalError(err::IllegalFunctionCall);
  }
  const std::uint8_t attribute = attributeOf(foreground, background);
  consoleText().model->setAttributes(attribute, attribute);
}

void clearScreen() {
  // With redirected output only the model is cleared; no bytes are added to the pending lines.
  consoleText().model->clear();
  printPositionMoved();
}

void writeText(const Text& text) {
  ConsoleText& t = consoleText();
  if (t.onModel) {
    t.model->writeItem(text);
    printPositionMoved();
  } else {
    t.redirected->writeItem(text, t.redirectedPending);
  }
}

void writeNumber(long long value) { writeText(numericForm(value)); }

void endLine() {
  ConsoleText& t = consoleText();
  if (t.onModel) {
    t.model->endLine();
    printPositionMoved();
  } else {
    t.redirected->endLine(t.redirectedPending);
  }
}

void writeLine(const Text& text) {
  writeText(text);
  endLine();
}

bool printPositionBelowView() {
  const ConsoleText& t = consoleText();
  // Rows count from 0: in a view 25 high, row 24 is the last and row 25 is below it.
  return t.onModel && t.model->row() >= t.model->height();
}

namespace {

// The end of the run hands the console back through these, whichever
// host's console it is.
[[maybe_unused]] const bool g_consoleEndsWithRun = registerConsoleEndSteps(
    {abandonConsoleOutput, consolePositionLost, waitAnyKey, closeConsole,
     restoreConsoleFromSignal, resumeConsoleFromSignal, resizeConsoleFromSignal});

}  // namespace

}  // namespace talvik
