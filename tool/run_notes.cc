#include "tool/run_notes.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "core/environment.h"
#include "process/index_advice.h"
#include "process/program_search.h"
#include "services/run/termination.h"

namespace talvik {
namespace {

constexpr char kLookAgain[] = "look at the base with talvik-check, then run talvik again";
// Where the lines that rebuild the index cannot be given: too long for
// their room, or holding what a terminal would not show as it is.
constexpr char kRebuildByHand[] =
    "the board's index was not rebuilt; run ramsg index by hand with the environment that talvik "
    "had, then look at the base with talvik-check";

// What to do about an index that was not rebuilt, with the lines that
// rebuild it: made as the run starts, when memory is there, and kept here
// for the lines after the run, which may have none. Preceded by ": ".
constexpr std::size_t kRebuildRoom = 1024;
char g_afterColonRebuild[kRebuildRoom + 3] = ": ";
const char* rebuild() { return g_afterColonRebuild + 2; }

// Printable ASCII and the lines' own breaks: what every terminal and
// console shows as it is, so that what is copied from it is what was meant.
bool showsAsItIs(const std::string& text) {
  for (const char c : text) {
    if (c != '\n' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

// The ramsg that the interpreter would run, by the same search; where
// there is none, the two that this project installs.
std::string rebuildText() {
  const std::vector<std::string> environment = environmentEntries();
  constexpr char kIndent[] = "\n    ";
  if (const std::optional<std::string> ramsg = findCommand("ramsg")) {
    const std::optional<std::string> line = ramsgIndexLine(*ramsg, environment);
    if (!line) return kRebuildByHand;
    return "the board's index was not rebuilt; rebuild it with the line below, then look at the "
           "base with talvik-check:" + std::string(kIndent) + *line;
  }
  const std::optional<std::string> dosLine =
      ramsgIndexLine(installedRamsg(dosRamsgKind()), environment);
  const std::optional<std::string> nativeLine =
      ramsgIndexLine(installedRamsg(RamsgKind::Native), environment);
  if (!dosLine || !nativeLine) return kRebuildByHand;
  return "the board's index was not rebuilt, and there is no ramsg on PATH; rebuild it with " +
         std::string(ramsgDescription(dosRamsgKind())) + ", or " +
         std::string(ramsgDescription(RamsgKind::Native)) +
         ", with one of the lines below, then look at the base with talvik-check:" + kIndent +
         *dosLine + kIndent + *nativeLine;
}

void prepareRebuild() {
  std::string_view text = kRebuildByHand;
  std::string made;
  try {
    made = rebuildText();
    if (made.size() <= kRebuildRoom && showsAsItIs(made)) text = made;
  } catch (const std::bad_alloc&) {
    // The shorter line is still true.
  }
  text.copy(g_afterColonRebuild + 2, text.size());
  g_afterColonRebuild[2 + text.size()] = '\0';
}

// Composed in place: a line must not need memory the run may not have.
[[gnu::format(printf, 1, 2)]] void note(const char* format, ...) {
  char line[256 + kRebuildRoom];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  noteAfterRun(line);
}

}  // namespace

bool noteNotWritten(std::int32_t recordNumber, NotWritten why) {
  const char* what = why == NotWritten::HeaderChanged
                         ? "another program changed it during the question"
                         : "MSGHDR.BBS was replaced, moved or taken away during the question";
  note("talvik: record %ld was not undeleted: %s; %s", static_cast<long>(recordNumber), what,
       kLookAgain);
  return false;
}

void noteScanEnded(std::int32_t lastRecord) {
  note("talvik: the scan ended after record %ld: MSGHDR.BBS was taken away during the question, "
       "and the headers after it were not looked at; look at the base with talvik-check",
       static_cast<long>(lastRecord));
}

void noteIndexCommand(const CommandEnd& end) {
  switch (end.way) {
    case CommandEnd::Way::Exited:
      if (end.succeeded()) return;
      note("talvik: \"ramsg index\" ended with exit status %lld: %s", end.value, rebuild());
      return;
    case CommandEnd::Way::NotStarted:
      note("talvik: \"ramsg index\" could not be started (exit status %lld): %s", end.value,
           rebuild());
      return;
    case CommandEnd::Way::Signalled:
      note("talvik: \"ramsg index\" was ended by signal %lld: %s", end.value, rebuild());
      return;
    case CommandEnd::Way::SignalledInShell:
      note("talvik: \"ramsg index\" was ended by signal %lld (through the shell): %s", end.value,
           rebuild());
      return;
  }
}

void prepareRunNotes() {
  prepareRebuild();
  // The index command is the only one the run starts. Kept ready now: the
  // signal's handler can compose nothing.
  noteIfSignalEndsCommand("talvik: \"ramsg index\" was ended by signal ", g_afterColonRebuild);
  // The header file is the only one the run writes.
  noteIfDurableButNotClosed("talvik: record ",
                            " is undeleted, but closing MSGHDR.BBS then failed" +
                                std::string(g_afterColonRebuild));
}

}  // namespace talvik
