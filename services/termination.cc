#include "services/termination.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "services/call_site.h"
#include "services/console.h"
#include "services/errors.h"
#include "services/files.h"

// Under AddressSanitizer its own crash report must not be pre-empted.
#if defined(__SANITIZE_ADDRESS__)
#define TALVIK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVIK_ASAN 1
#endif
#endif
#ifndef TALVIK_ASAN
#define TALVIK_ASAN 0
#endif

namespace talvik {
namespace {

bool g_interactive = false;

// Interrupt keys never end the run; a closed pipe and a file-size limit show
// up as failing writes instead.
constexpr int kQuietSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
// Every other signal whose default would end the process leaves the
// terminal as found first.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,    SIGUSR1, SIGUSR2,  SIGALRM,  SIGVTALRM,
                                  SIGPROF, SIGXCPU,   SIGIO,   SIGPWR,   SIGSTKFLT};
#if !TALVIK_ASAN
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#endif

void ignoreSignal(int) {}

// Signals ignored when the run started (nohup, a background job) stay
// ignored, for the tool and for the commands it starts.
bool g_ignoredAtStart[NSIG] = {};

void install(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction found {};
  sigaction(signalNumber, nullptr, &found);
  if (found.sa_handler == SIG_IGN) {
    g_ignoredAtStart[signalNumber] = true;
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

// Told to end: the terminal as found, written records synced, the file
// closed; then the signal's own default action. Only async-signal-safe calls.
void endOnSignal(int signalNumber) {
  closeAllFromSignal();
  restoreConsoleFromSignal();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Stopped from outside (typed keys never stop the run): the terminal as
// found while stopped, the run's modes back when continued.
void stopOnSignal(int) {
  const int savedErrno = errno;
  restoreConsoleFromSignal();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  install(SIGTSTP, stopOnSignal, SA_RESTART);
  resumeConsoleFromSignal();
  errno = savedErrno;
}

#if !TALVIK_ASAN
// A crash still leaves the terminal usable; the handler is one-shot, so the
// signal raised again takes its default action.
void restoreOnCrash(int signalNumber) {
  restoreConsoleFromSignal();
  raise(signalNumber);
}
#endif

void writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;  // nothing may stop the run from ending
    done += static_cast<std::size_t>(n);
  }
}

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
  waitAnyKey();
  writeAll("\r\n");
}

// A failure reported while closing comes back here with its own number.
[[noreturn]] void finish(std::uint8_t errorNumber) {
  closeAll();
  if (errorNumber != 0 && g_interactive) pause();
  closeConsole();
  std::exit(0);
}

}  // namespace

void startRun() {
  g_interactive = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
  // Handlers, not SIG_IGN: an ignored disposition would be inherited by the
  // commands the tool starts.
  for (int s : kQuietSignals) install(s, ignoreSignal, SA_RESTART);
  for (int s : kEndingSignals) install(s, endOnSignal, 0);
  install(SIGTSTP, stopOnSignal, SA_RESTART);
#if !TALVIK_ASAN
  for (int s : kCrashSignals) install(s, restoreOnCrash, SA_RESETHAND | SA_NODEFER);
#endif
}

std::string reportLine(std::uint8_t errorNumber, std::uint16_t segment, std::uint16_t offset) {
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(segment),
                static_cast<unsigned>(offset));
  std::string line = "\r\n";
  line += err::message(errorNumber);
  line += " in module TALVIK   at address ";
  line += location;
  line += "\r\n";
  return line;
}

void fatalError(std::uint8_t errorNumber) {
  abandonConsoleOutput();
  writeAll(reportLine(errorNumber, codeSegment(), currentCallSite()));
  consolePositionLost();
  finish(errorNumber);
}

void endRun() { finish(0); }

void restoreDefaultSignalsForChild() {
  auto asFound = [](int s) { signal(s, g_ignoredAtStart[s] ? SIG_IGN : SIG_DFL); };
  for (int s : kQuietSignals) asFound(s);
  for (int s : kEndingSignals) asFound(s);
  asFound(SIGTSTP);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace talvik
