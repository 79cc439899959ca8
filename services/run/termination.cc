#include "services/run/termination.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "services/console/console.h"
#include "core/errors.h"
#include "core/whole_io.h"
#include "services/files/files.h"
#include "services/process/command_host.h"
#include "services/run/noted_lines.h"

namespace talvik {
namespace {

bool g_interactive = false;
// The pause is made once, after every report.
volatile std::sig_atomic_t g_paused = 0;

// How long after an ending signal a command running has to end, and the
// noted lines have to go out: the run's grace time. Twice the three seconds
// that the ramsg bridge gives dosbox, so that the bridge can still tidy up
// and log its run.
constexpr long long kGraceMillis = 6000;

// The line for a command ended along with the run, in two parts around the
// signal's number; kept in fixed buffers for the signal handler.
char g_signalBefore[128] = {};
// Room for what to do next, which names the lines that rebuild the index.
char g_signalAfter[1280] = {};
volatile std::sig_atomic_t g_signalLineSet = 0;
// The line for a record made durable whose file then failed to close, in
// two parts around the record's number.
char g_durableBefore[128] = {};
char g_durableAfter[1280] = {};
volatile std::sig_atomic_t g_durableLineSet = 0;

template <std::size_t kSize>
void keepText(char (&buffer)[kSize], std::string_view text) {
  const std::size_t length = std::min(text.size(), sizeof buffer - 1);
  text.copy(buffer, length);
  buffer[length] = '\0';
}

// Async-signal-safe: `before`, the number and `after` from line[length] on,
// cut to `room`; the new length.
std::size_t addNumberedLine(char* line, std::size_t length, std::size_t room, const char* before,
                            unsigned value, const char* after) noexcept {
  auto add = [&](const char* bytes, std::size_t count) {
    count = std::min(count, room - length);
    std::memcpy(line + length, bytes, count);
    length += count;
  };
  add(before, std::strlen(before));
  char digits[12];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && at > 0);
  add(digits + at, sizeof digits - at);
  add(after, std::strlen(after));
  return length;
}

// --- the steps of every way out ---

// The line for a record made durable whose file then failed to close.
void noteDurableButNotClosed(std::int32_t record) {
  if (record <= 0 || g_durableLineSet == 0) return;
  char line[sizeof g_durableBefore + sizeof g_durableAfter + 16];
  const std::size_t length = addNumberedLine(line, 0, sizeof line, g_durableBefore,
                                             static_cast<unsigned>(record), g_durableAfter);
  noteAfterRun(std::string_view(line, length));
}

// A failure reported while closing comes back through the report's own way
// out with its own number.
void closeFiles() { noteDurableButNotClosed(closeAll()); }

// The record made durable but not closed, for the notes from a signal.
std::int32_t closeFilesFromSignal() noexcept { return closeAllFromSignal(); }

// A counted delay, tied to no clock.
void shortDelay() {
  volatile int steps = 0;
  for (int pass = 0; pass < 200; ++pass) {
    for (int step = 0; step < 1000; ++step) steps = steps + 1;
  }
}

// Once, after every report, where the run is interactive. Its writes are
// not checked: nothing may stop the run from ending.
void pauseAfterReport(std::uint8_t errorNumber) {
  if (errorNumber == 0 || !g_interactive || g_paused != 0) return;
  g_paused = 1;
  constexpr std::string_view kPrompt = "\r\nHit any key to return to system";
  writeWhole(STDOUT_FILENO, kPrompt.data(), kPrompt.size());
  shortDelay();
  waitAnyKey();
  writeWhole(STDOUT_FILENO, "\r\n", 2);
}

void handBackConsole() { closeConsole(); }

void handBackConsoleFromSignal() noexcept { restoreConsoleFromSignal(); }

// Unchecked: a standard error that cannot be written has no one to tell.
void writeNotes() { writeNotedLines(); }

// Async-signal-safe: the lines as they stand, the line for a record made
// durable but not closed, and the command's own line where a command was
// ended with the run.
void writeNotesFromSignal(int signalNumber, bool commandEnded, std::int32_t durableRecord,
                          long long deadline) noexcept {
  char line[2 * (sizeof g_signalBefore + sizeof g_signalAfter + 16)];
  std::size_t length = 0;
  if (durableRecord > 0 && g_durableLineSet != 0) {
    length = addNumberedLine(line, length, sizeof line - 1, g_durableBefore,
                             static_cast<unsigned>(durableRecord), g_durableAfter);
    line[length++] = '\n';
  }
  if (commandEnded && g_signalLineSet != 0) {
    length = addNumberedLine(line, length, sizeof line - 1, g_signalBefore,
                             static_cast<unsigned>(signalNumber), g_signalAfter);
    line[length++] = '\n';
  }
  writeNotedLinesFromSignal(std::string_view(line, length), deadline);
}

// The message alone, without memory of its own.
void writeStartupMessage(std::uint8_t errorNumber) noexcept {
  const std::string_view message = err::message(errorNumber);
  writeWhole(STDOUT_FILENO, "\r\n", 2);
  writeWhole(STDOUT_FILENO, message.data(), message.size());
  writeWhole(STDOUT_FILENO, "\r\n", 2);
}

[[noreturn]] void exitRun() { std::exit(0); }

[[noreturn]] void exitAtOnce() noexcept { std::_Exit(0); }

}  // namespace

void setInteractive(bool interactive) { g_interactive = interactive; }

void noteAfterRun(std::string_view line) { keepNotedLine(line); }

void noteIfSignalEndsCommand(std::string_view before, std::string_view after) {
  g_signalLineSet = 0;
  keepText(g_signalBefore, before);
  keepText(g_signalAfter, after);
  g_signalLineSet = before.empty() && after.empty() ? 0 : 1;
}

void noteIfDurableButNotClosed(std::string_view before, std::string_view after) {
  g_durableLineSet = 0;
  keepText(g_durableBefore, before);
  keepText(g_durableAfter, after);
  g_durableLineSet = before.empty() && after.empty() ? 0 : 1;
}

bool reportPaused() noexcept { return g_paused != 0; }

// --- the ways out, side by side ---

void endRun() {
  closeFiles();
  handBackConsole();
  writeNotes();
  exitRun();
}

void endRunAfterReport(std::uint8_t errorNumber) {
  closeFiles();
  pauseAfterReport(errorNumber);
  handBackConsole();
  writeNotes();
  exitRun();
}

void endRunFromSignal(int signalNumber) noexcept {
  const long long deadline = monotonicMillis() + kGraceMillis;
  const bool commandEnded = endCommandFromSignal(signalNumber, deadline);
  const std::int32_t durableRecord = closeFilesFromSignal();
  handBackConsoleFromSignal();
  writeNotesFromSignal(signalNumber, commandEnded, durableRecord, deadline);
}

void endRunAtStartup(std::uint8_t errorNumber) noexcept {
  handBackConsoleFromSignal();
  writeStartupMessage(errorNumber);
  exitAtOnce();
}

void endRunFromCrash() noexcept {
  const long long deadline = monotonicMillis() + kGraceMillis;
  const std::int32_t durableRecord = closeFilesFromSignal();
  handBackConsoleFromSignal();
  writeNotesFromSignal(0, false, durableRecord, deadline);
}

void endRunOnReentry() noexcept {
  const long long deadline = monotonicMillis() + kGraceMillis;
  const std::int32_t durableRecord = closeFilesFromSignal();
  handBackConsoleFromSignal();
  writeNotesFromSignal(0, false, durableRecord, deadline);
  exitAtOnce();
}

void endRunFromConsoleClose() noexcept {
  const long long deadline = monotonicMillis() + kGraceMillis;
  handBackConsoleFromSignal();
  writeNotesFromSignal(0, false, 0, deadline);
}

}  // namespace talvik
