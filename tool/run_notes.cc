#include "tool/run_notes.h"

#include <cstdarg>
#include <cstdio>

#include "services/files/files.h"
#include "services/run/termination.h"

namespace talvik {
namespace {

constexpr char kAfterColonRebuild[] =
    ": the board's index was not rebuilt; run ramsg index, then talvik-check";
constexpr const char* kRebuild = kAfterColonRebuild + 2;
constexpr char kLookAgain[] = "look at the base with talvik-check, then run talvik again";

// Composed in place: a line must not need memory the run may not have.
[[gnu::format(printf, 1, 2)]] void note(const char* format, ...) {
  char line[256];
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
      note("talvik: \"ramsg index\" ended with exit status %lld: %s", end.value, kRebuild);
      return;
    case CommandEnd::Way::NotStarted:
      note("talvik: \"ramsg index\" could not be started (exit status %lld): %s", end.value,
           kRebuild);
      return;
    case CommandEnd::Way::Signalled:
      note("talvik: \"ramsg index\" was ended by signal %lld: %s", end.value, kRebuild);
      return;
    case CommandEnd::Way::SignalledInShell:
      note("talvik: \"ramsg index\" was ended by signal %lld (through the shell): %s", end.value,
           kRebuild);
      return;
  }
}

void prepareRunNotes() {
  // The index command is the only one the run starts. Kept ready now: the
  // signal's handler can compose nothing.
  noteIfSignalEndsCommand("talvik: \"ramsg index\" was ended by signal ", kAfterColonRebuild);
  // The header file is the only one the run writes.
  whenDurableButNotClosed([](std::int32_t recordNumber) {
    note("talvik: record %ld is undeleted, but closing MSGHDR.BBS then failed: %s",
         static_cast<long>(recordNumber), kRebuild);
  });
}

}  // namespace talvik
