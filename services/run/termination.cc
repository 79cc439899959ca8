#include "services/run/termination.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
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

// Every end of the run but a signal's comes through here.
[[noreturn]] void finish(std::uint8_t errorNumber) {
  closeAll();
  if (errorNumber != 0 && g_interactive && g_paused == 0) {
    g_paused = 1;
    pause();
  }
  closeConsole();
  std::exit(0);
}

}  // namespace

void setInteractive(bool interactive) { g_interactive = interactive; }

void endRun() { finish(0); }

void endRunAfterReport(std::uint8_t errorNumber) { finish(errorNumber); }

bool reportPaused() noexcept { return g_paused != 0; }

void endRunFromSignal(int signalNumber) noexcept {
  endCommandFromSignal(signalNumber);
  closeAllFromSignal();
  restoreConsoleFromSignal();
}

}  // namespace talvik
