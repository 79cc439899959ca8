#include "services/run/termination.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "services/core/call_site.h"
#include "services/run/end_steps.h"
#include "services/core/errors.h"
#include "services/run/run_end.h"
#include "services/core/whole_io.h"

namespace talvik {
namespace {

bool g_interactive = false;

// Without allocating: the report must get out also when memory has run out.
// A failing write is not noticed: nothing may stop the run from ending.
void writeAll(std::string_view text) { writeWhole(STDOUT_FILENO, text.data(), text.size()); }

// A counted delay, tied to no clock.
void shortDelay() {
  volatile int steps = 0;
  for (int pass = 0; pass < 200; ++pass) {
    for (int step = 0; step < 1000; ++step) steps = steps + 1;
  }
}

void pause() {
  writeAll("\r\nHit any key to return to system");
  shortDelay();
  consoleEndSteps().waitAnyKey();
  writeAll("\r\n");
}

// The pause is made once, after every report; a failure after it has
// nothing left to report to.
volatile std::sig_atomic_t g_paused = 0;
// Until the console is open a failure is the start-up message.
volatile std::sig_atomic_t g_consoleReady = 0;
// An unhandled failure is being reported: another one must not recurse.
volatile std::sig_atomic_t g_failing = 0;

// A failure reported while closing comes back here with its own number.
[[noreturn]] void finish(std::uint8_t errorNumber) {
  fileEndSteps().closeAll();
  if (errorNumber != 0 && g_interactive && g_paused == 0) {
    g_paused = 1;
    pause();
  }
  consoleEndSteps().close();
  std::exit(0);
}

// The report line in a buffer of its own, so that writing it needs no memory.
class ReportBuffer {
 public:
  void add(std::string_view text) {
    for (char c : text) {
      if (length_ < sizeof bytes_) bytes_[length_++] = c;
    }
  }
  void addHex(std::uint16_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) {
      add(std::string_view(&kDigits[(value >> shift) & 15], 1));
    }
  }
  std::string_view text() const { return {bytes_, length_}; }

 private:
  char bytes_[128] = {};
  std::size_t length_ = 0;
};

ReportBuffer report(std::uint8_t errorNumber, std::uint16_t segment, std::uint16_t offset) {
  ReportBuffer line;
  line.add("\r\n");
  line.add(err::message(errorNumber));
  line.add(" in module TALVIK   at address ");
  line.addHex(segment);
  line.add(":");
  line.addHex(offset);
  line.add("\r\n");
  return line;
}

}  // namespace

// Before the console exists: one line, no location, no pause.
void startupFailure(std::uint8_t errorNumber) {
  // openConsole may have changed the terminal before it failed.
  consoleEndSteps().restoreFromSignal();
  writeAll("\r\n");
  writeAll(err::message(errorNumber));
  writeAll("\r\n");
  std::_Exit(0);
}

namespace {

// An exception that nothing catches: bad_alloc is memory run out; without
// one, there was no memory even to throw it.
std::uint8_t unhandledFailureNumber() {
  if (!std::current_exception()) return err::OutOfMemory;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return err::OutOfMemory;
  } catch (...) {
    return err::InternalError;
  }
}

// The stack is not unwound for an exception that nothing catches, so the
// logic's call in progress is still known for the report.
[[noreturn]] void onUnhandledFailure() {
  if (g_failing != 0 || g_paused != 0) {
    // Failing again while reporting: what needs no memory, then out.
    fileEndSteps().closeAllFromSignal();
    consoleEndSteps().restoreFromSignal();
    std::_Exit(0);
  }
  g_failing = 1;
  const std::uint8_t errorNumber = unhandledFailureNumber();
  if (g_consoleReady == 0) startupFailure(errorNumber);
  fatalError(errorNumber);
}

}  // namespace

// Where nothing catches it rather than in a new handler: the services that
// catch an allocation failure themselves (a line too long for the memory
// left is "Out of string space") keep their own numbers.
void takeOverUnhandledFailures() { std::set_terminate(onUnhandledFailure); }

void setInteractive(bool interactive) { g_interactive = interactive; }

void consoleReady() { g_consoleReady = 1; }

std::string reportLine(std::uint8_t errorNumber, std::uint16_t segment, std::uint16_t offset) {
  return std::string(report(errorNumber, segment, offset).text());
}

void fatalError(std::uint8_t errorNumber) {
  consoleEndSteps().abandonOutput();
  writeAll(report(errorNumber, codeSegment(), currentCallSite()).text());
  consoleEndSteps().positionLost();
  finish(errorNumber);
}

void endRun() { finish(0); }

}  // namespace talvik
