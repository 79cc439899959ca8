#include "services/run/fatal_error.h"

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "services/console/console.h"
#include "core/call_site.h"
#include "core/errors.h"
#include "core/whole_io.h"
#include "services/run/termination.h"

namespace talvik {
namespace {

// Until the console is open a failure is the start-up message.
volatile std::sig_atomic_t g_consoleReady = 0;
// An unhandled failure is being reported: another one must not recurse.
volatile std::sig_atomic_t g_failing = 0;

// Without allocating: the report must get out also when memory has run out.
// A failing write is not noticed: nothing may stop the run from ending.
void writeAll(std::string_view text) { writeWhole(STDOUT_FILENO, text.data(), text.size()); }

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
  if (g_failing != 0 || reportPaused()) {
    // Failing again while reporting: what needs no memory, then out.
    endRunOnReentry();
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

void consoleReady() { g_consoleReady = 1; }

void fatalError(std::uint8_t errorNumber) {
  abandonConsoleOutput();
  writeAll(report(errorNumber, codeSegment(), currentCallSite()).text());
  consolePositionLost();
  endRunAfterReport(errorNumber);
}

void startupFailure(std::uint8_t errorNumber) { endRunAtStartup(errorNumber); }

std::string reportLine(std::uint8_t errorNumber, std::uint16_t segment, std::uint16_t offset) {
  return std::string(report(errorNumber, segment, offset).text());
}

}  // namespace talvik
