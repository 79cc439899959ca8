// The part of the console that is the same on every host: where text goes
// (into the screen model, or as lines of bytes when output is redirected)
// and the keys of a console of the model alone. Each host's console keeps
// one of these and shows the model its own way.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "services/console/redirected_output.h"
#include "services/console/screen_model.h"
#include "services/core/text.h"

namespace talvik {

struct ConsoleText {
  /// Text goes into the model: a screen shows it, or it is the model alone.
  bool onModel = false;
  /// A console of the model alone, for tests and fuzz targets: keys come
  /// from the queue, no descriptor or handle is touched.
  bool modelOnly = false;
  std::deque<Text> queuedKeys;
  std::unique_ptr<ScreenModel> model;
  std::unique_ptr<RedirectedOutput> redirected;
  std::string redirectedPending;  // lines built since the last flush
};

/// The host console's own.
ConsoleText& consoleText();
/// The host console: the print position moved (a screen's cursor follows).
void printPositionMoved();

/// `text` as a console of the model alone: `width` x `height`, changes told
/// to `sink`, `keys` as the keys typed.
void openModelText(ConsoleText& text, int width, int height, ScreenSink* sink,
                   std::vector<Text> keys);

/// Lines built since the last flush go to standard output.
void flushRedirected();
/// The next queued key; at the end of the queue the run ends, as at the end
/// of redirected input.
Text nextQueuedKey();

}  // namespace talvik
