#include "services/run/signals.h"

#include <cerrno>
#include <csignal>

#include "services/console/console.h"
#include "services/process/command_host.h"
#include "services/run/termination.h"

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

// Interrupt keys never end the run; a closed pipe and a file-size limit show
// up as failing writes instead.
constexpr int kQuietSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
// Every other signal whose default would end the process leaves the
// terminal as found first.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,    SIGUSR1, SIGUSR2,  SIGALRM,  SIGVTALRM,
                                  SIGPROF, SIGXCPU,   SIGIO,   SIGPWR,   SIGSTKFLT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Crashes too, but never AddressSanitizer's to report.
constexpr int kTrapSignals[] = {SIGTRAP, SIGSYS};

// The ending signals and the real-time ones, which end a process by default
// too; their numbers are known only when the program runs.
template <typename Action>
void forEachEndingSignal(Action action) {
  for (int s : kEndingSignals) action(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) action(s);
}

void ignoreSignal(int) {}

// Signals ignored when the run started (nohup, a background job) stay
// ignored, for the tool and for the commands it starts.
bool g_ignoredAtStart[NSIG] = {};

// No handler is interrupted by another that would undo its work: the ending
// ones, a stop and a continue wait. Terminal stops wait too, so that putting
// the terminal back from a background job cannot stop the run half way.
// Made once, before the first handler is installed (a handler installs
// one again after a stop): [0] without the terminal stops, [1] with them.
sigset_t g_whileHandling[2];

void blockWhileHandling(sigset_t& mask, bool terminalStops) {
  sigemptyset(&mask);
  forEachEndingSignal([&mask](int s) { sigaddset(&mask, s); });
  sigaddset(&mask, SIGTSTP);
  sigaddset(&mask, SIGCONT);
  if (terminalStops) {
    sigaddset(&mask, SIGTTOU);
    sigaddset(&mask, SIGTTIN);
  }
}

// One call installs the handler and tells what was there; a signal that
// was ignored is ignored again at once (takeOverSignals holds every signal
// back meanwhile, and ignoring a held-back signal discards it).
void install(int signalNumber, void (*handler)(int), int flags, bool terminalStops = true) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = g_whileHandling[terminalStops ? 1 : 0];
  // On the crash stack: a handler must run also when the stack is used up.
  action.sa_flags = flags | SA_ONSTACK;
  struct sigaction found {};
  sigaction(signalNumber, &action, &found);
  if (found.sa_handler == SIG_IGN) {
    g_ignoredAtStart[signalNumber] = true;
    // An ignored continue still continues: the run's modes must come back.
    // An ignored resize still resizes: the screen must be drawn for it.
    if (signalNumber != SIGCONT && signalNumber != SIGWINCH) sigaction(signalNumber, &found, nullptr);
  }
}

// Told to end: the run ends as a signal's end must (a command running
// first, then the files, then the terminal); then the signal's own default
// action. Only async-signal-safe calls.
void endOnSignal(int signalNumber) {
  endRunFromSignal(signalNumber);
  // Nothing may put the run's modes back now, nor stop it on its way out.
  signal(SIGCONT, SIG_DFL);
  signal(SIGTSTP, SIG_IGN);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Stopped from outside (typed keys never stop the run): the terminal as
// found while stopped; continueOnSignal takes the run's modes back. While a
// command runs in a group of its own, the stop goes to it, and the run
// stops once it has (stopWithCommand).
void stopOnSignal(int) {
  const int savedErrno = errno;
  if (!stopCommandFromSignal()) {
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
  }
  errno = savedErrno;
}

// Every continue, also after a stop that could not be caught: the run's
// terminal modes back, or the command's job continued. Terminal stops are
// not held here: continued in the background, the tool is stopped again by
// its first touch of the terminal, as a job is, rather than changing the
// modes under the shell; fg then continues it in the foreground.
void continueOnSignal(int) {
  const int savedErrno = errno;
  if (!continueCommandFromSignal()) resumeConsoleFromSignal();
  errno = savedErrno;
}

// The window changed size: only noted, as the screen is drawn from the
// model, which the run may be changing right now.
void resizeOnSignal(int) { resizeConsoleFromSignal(); }

// A crash still leaves the terminal usable; the handler is one-shot, so the
// signal raised again takes its default action.
void restoreOnCrash(int signalNumber) {
  endRunFromCrash();
  raise(signalNumber);
}

#if !TALVIK_ASAN

// Where the crash handler runs when the run's own stack is used up.
alignas(16) char g_crashStack[64 * 1024];

void useCrashStack() {
  stack_t stack{};
  stack.ss_sp = g_crashStack;
  stack.ss_size = sizeof g_crashStack;
  sigaltstack(&stack, nullptr);
}
#endif

// A child's exit status is kept for the run to read: one started where
// children were reaped unasked (SIGCHLD ignored) would hide how the index
// command ended. Its commands still get SIGCHLD as found.
void keepChildStatuses() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  struct sigaction found {};
  sigaction(SIGCHLD, &byDefault, &found);
  g_ignoredAtStart[SIGCHLD] = found.sa_handler == SIG_IGN;
}

}  // namespace

void takeOverSignals() {
  blockWhileHandling(g_whileHandling[0], false);
  blockWhileHandling(g_whileHandling[1], true);
  // Every signal held back while the handlers go in, so that none that was
  // ignored reaches a handler before it is ignored again.
  sigset_t all;
  sigfillset(&all);
  sigset_t found;
  sigprocmask(SIG_BLOCK, &all, &found);
  keepChildStatuses();
  // Handlers, not SIG_IGN: an ignored disposition would be inherited by the
  // commands the tool starts.
  for (int s : kQuietSignals) install(s, ignoreSignal, SA_RESTART);
  forEachEndingSignal([](int s) { install(s, endOnSignal, 0); });
  install(SIGTSTP, stopOnSignal, SA_RESTART);
  install(SIGCONT, continueOnSignal, SA_RESTART, false);
  install(SIGWINCH, resizeOnSignal, SA_RESTART);
  // They must reach their handlers also where the starting program left
  // them blocked: else the run's modes stay off after a stop, and the
  // screen is never drawn again.
#if !TALVIK_ASAN
  useCrashStack();
  for (int s : kCrashSignals) install(s, restoreOnCrash, SA_RESETHAND | SA_NODEFER);
#endif
  for (int s : kTrapSignals) install(s, restoreOnCrash, SA_RESETHAND | SA_NODEFER);
  sigdelset(&found, SIGCONT);
  sigdelset(&found, SIGWINCH);
  sigprocmask(SIG_SETMASK, &found, nullptr);
}

void restoreDefaultSignalsForChild() {
  auto asFound = [](int s) { signal(s, g_ignoredAtStart[s] ? SIG_IGN : SIG_DFL); };
  for (int s : kQuietSignals) asFound(s);
  forEachEndingSignal(asFound);
  asFound(SIGTSTP);
  asFound(SIGCONT);
  asFound(SIGWINCH);
  asFound(SIGCHLD);
  for (int s : kCrashSignals) signal(s, SIG_DFL);
  for (int s : kTrapSignals) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void stopWithCommand() {
  if (g_ignoredAtStart[SIGTSTP]) return;  // started where a job cannot stop
  signal(SIGTSTP, SIG_DFL);
  // The tool's whole group, as Ctrl-Z would have stopped it; the system
  // drops the stop where nothing could continue the group.
  kill(0, SIGTSTP);
  install(SIGTSTP, stopOnSignal, SA_RESTART);
}

}  // namespace talvik
