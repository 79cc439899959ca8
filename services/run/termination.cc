#include "services/run/termination.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "services/console/console.h"
#include "services/core/whole_io.h"
#include "services/files/files.h"
#include "services/process/command_host.h"

namespace talvik {
namespace {

bool g_interactive = false;
// The pause is made once, after every report.
volatile std::sig_atomic_t g_paused = 0;

// The lines for standard error, each with its line end; and whether one
// could not be kept for want of memory.
std::string g_notes;
bool g_noteLost = false;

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

// Unchecked: a standard error that cannot be written has no one to tell.
void writeNotes() {
  writeWhole(STDERR_FILENO, g_notes.data(), g_notes.size());
  g_notes.clear();
  if (g_noteLost) {
    constexpr std::string_view kLost =
        "talvik: not everything that went wrong could be kept for want of memory; look at the "
        "base with talvik-check\n";
    writeWhole(STDERR_FILENO, kLost.data(), kLost.size());
    g_noteLost = false;
  }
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
  writeNotes();
  std::exit(0);
}

}  // namespace

void setInteractive(bool interactive) { g_interactive = interactive; }

void noteAfterRun(std::string_view line) {
  try {
    g_notes.reserve(g_notes.size() + line.size() + 1);
    g_notes += line;
    g_notes += '\n';
  } catch (const std::bad_alloc&) {
    g_noteLost = true;
  }
}

void endRun() { finish(0); }

void endRunAfterReport(std::uint8_t errorNumber) { finish(errorNumber); }

bool reportPaused() noexcept { return g_paused != 0; }

void endRunFromSignal(int signalNumber) noexcept {
  endCommandFromSignal(signalNumber);
  closeAllFromSignal();
  restoreConsoleFromSignal();
}

}  // namespace talvik
