#include "services/run/termination.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "services/console/console.h"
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

template <std::size_t kSize>
void keepText(char (&buffer)[kSize], std::string_view text) {
  const std::size_t length = std::min(text.size(), sizeof buffer - 1);
  text.copy(buffer, length);
  buffer[length] = '\0';
}

// Async-signal-safe: the lines as they stand, and the command's own line
// where a command was ended with the run.
void writeNotesFromSignal(int signalNumber, bool commandEnded, long long deadline) noexcept {
  char line[sizeof g_signalBefore + sizeof g_signalAfter + 16];
  std::size_t length = 0;
  if (commandEnded && g_signalLineSet != 0) {
    length = std::strlen(g_signalBefore);
    std::memcpy(line, g_signalBefore, length);
    char digits[12];
    std::size_t at = sizeof digits;
    unsigned value = static_cast<unsigned>(signalNumber);
    do {
      digits[--at] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && at > 0);
    std::memcpy(line + length, digits + at, sizeof digits - at);
    length += sizeof digits - at;
    const std::size_t after = std::strlen(g_signalAfter);
    std::memcpy(line + length, g_signalAfter, after);
    length += after;
    line[length++] = '\n';
  }
  writeNotedLinesFromSignal(std::string_view(line, length), deadline);
}

// A counted delay, tied to no clock.
void shortDelay() {
  volatile int steps = 0;
  for (int pass = 0; pass < 200; ++pass) {
    for (int step = 0; step < 1000; ++step) steps = steps + 1;
  }
}

// Its writes are not checked: nothing may stop the run from ending.
void pause() {
  constexpr std::string_view kPrompt = "\r\nHit any key to return to system";
  writeWhole(STDOUT_FILENO, kPrompt.data(), kPrompt.size());
  shortDelay();
  waitAnyKey();
  writeWhole(STDOUT_FILENO, "\r\n", 2);
}

// Every end of the run but a signal's comes through here. A failure
// reported while closing comes back here with its own number.
[[noreturn]] void finish(std::uint8_t errorNumber) {
  closeAll();
  if (errorNumber != 0 && g_interactive && g_paused == 0) {
    g_paused = 1;
    pause();
  }
  closeConsole();
  // Unchecked: a standard error that cannot be written has no one to tell.
  writeNotedLines();
  std::exit(0);
}

}  // namespace

void setInteractive(bool interactive) { g_interactive = interactive; }

void noteAfterRun(std::string_view line) { keepNotedLine(line); }

void noteIfSignalEndsCommand(std::string_view before, std::string_view after) {
  g_signalLineSet = 0;
  keepText(g_signalBefore, before);
  keepText(g_signalAfter, after);
  g_signalLineSet = before.empty() && after.empty() ? 0 : 1;
}

void endRun() { finish(0); }

void endRunAfterReport(std::uint8_t errorNumber) { finish(errorNumber); }

bool reportPaused() noexcept { return g_paused != 0; }

void endRunFromSignal(int signalNumber) noexcept {
  const long long deadline = monotonicMillis() + kGraceMillis;
  const bool commandEnded = endCommandFromSignal(signalNumber, deadline);
  closeAllFromSignal();
  restoreConsoleFromSignal();
  writeNotesFromSignal(signalNumber, commandEnded, deadline);
}

}  // namespace talvik
