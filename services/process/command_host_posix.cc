#include "services/process/command_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include "core/whole_io.h"
#include "core/environment.h"
#include "process/interpreter.h"
#include "process/program_search.h"
#include "services/run/signals.h"

extern char** environ;

namespace talvik {
namespace {

// How long a command killed at the end of its grace time is then waited for.
constexpr long long kKillWaitMillis = 2000;

// The command in progress, for the signal handlers: the interpreter's
// process id (0: none), whether it leads a group of its own, whether it has
// been reaped, and the terminal handed to it (-1: none).
volatile std::sig_atomic_t g_command = 0;
volatile std::sig_atomic_t g_ownGroup = 0;
volatile std::sig_atomic_t g_reaped = 0;
volatile std::sig_atomic_t g_terminal = -1;

// Holds back every signal but a crash for the few steps that change the
// command's state or the terminal's foreground (a background job's
// terminal calls would stop it otherwise).
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, s);
    sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

std::string hostCommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string commandInterpreter() { return interpreterFrom(environmentEntries()).path; }

namespace {

bool inForeground(int terminal) noexcept {
  return terminal >= 0 && tcgetpgrp(terminal) == getpgrp();
}

// The terminal to the command's group, when the tool's group has it.
void handTerminal(int terminal, pid_t group) noexcept {
  if (inForeground(terminal)) tcsetpgrp(terminal, group);
}

// The terminal's foreground back to the tool's group, from the command's
// group or from one that is gone. A live group of another job keeps it: the
// shell's, when the run was stopped and continued in the background.
// Called with terminal stops held.
void takeTerminalBack(int terminal, pid_t group) noexcept {
  if (terminal < 0) return;
  const pid_t foreground = tcgetpgrp(terminal);
  if (foreground < 0 || foreground == getpgrp()) return;
  if (foreground == 0 || foreground == group || (kill(-foreground, 0) != 0 && errno == ESRCH)) {
    tcsetpgrp(terminal, getpgrp());
  }
}

void signalCommand(pid_t command, bool ownGroup, int signalNumber) noexcept {
  kill(ownGroup ? -command : command, signalNumber);
}

// The interpreter reaped and, for a group of its own, nothing left in it.
bool commandGone(pid_t command, bool ownGroup) noexcept {
  if (g_reaped == 0) {
    int status = 0;
    const pid_t reaped = waitpid(command, &status, WNOHANG);
    if (reaped == command || (reaped < 0 && errno == ECHILD)) g_reaped = 1;
  }
  if (g_reaped == 0) return false;
  return !ownGroup || (kill(-command, 0) != 0 && errno == ESRCH);
}

bool waitUntilGone(pid_t command, bool ownGroup, long long deadline) noexcept {
  for (;;) {
    if (commandGone(command, ownGroup)) return true;
    if (monotonicMillis() >= deadline) return false;
    poll(nullptr, 0, 20);
  }
}

// How the command is started: in a group of its own where no job control
// is lost by it, that is where the tool has no controlling terminal, or has
// the terminal's foreground and can hand it over. A tool in the background
// keeps the command in the tool's group, which the terminal stops and
// signals as one.
struct CommandTerminal {
  int fd = -1;  // the terminal handed over, -1 for none
  bool ownGroup = false;
};

CommandTerminal commandTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {-1, errno == ENXIO};
  if (inForeground(fd)) return {fd, true};
  ::close(fd);
  return {};
}

// Ctrl-Z reached the command's group alone, which had the terminal: the
// tool's group stops with it, as the one job it was before, and both go on
// together (at once where nothing could continue them).
void stopAlongWith(pid_t command, int terminal) {
  {
    SignalsHeld held;
    takeTerminalBack(terminal, command);
  }
  stopWithCommand();
  continueCommandFromSignal();
}

// How the interpreter ended; a status that cannot be had passes for a
// success, as there is nothing true to say about it.
CommandEnd waitForCommand(pid_t command, int terminal) {
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(command, &status, terminal >= 0 ? WUNTRACED : 0);
    if (got < 0 && errno == EINTR) continue;
    if (got == command && WIFSTOPPED(status)) {
      stopAlongWith(command, terminal);
      continue;
    }
    g_reaped = 1;
    if (got == command && WIFSIGNALED(status)) {
      return {CommandEnd::Way::Signalled, WTERMSIG(status)};
    }
    if (got == command && WIFEXITED(status)) return {CommandEnd::Way::Exited, WEXITSTATUS(status)};
    return {};
  }
}

// Starts the interpreter and waits for it; returns 0, or the errno of a
// start that failed. `end` is how it ended, once it ran.
int startAndWait(const std::string& interpreter, const Text& text, CommandEnd& end) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t child = -1;
  int forkError = 0;
  CommandTerminal terminal;
  {
    // No handler may see the command half set up, nor run in the child.
    SignalsHeld held;
    terminal = commandTerminal();
    child = ::fork();
    forkError = errno;
    if (child == 0) {
      // Both sides set the group and the foreground, so that neither order
      // can race.
      if (terminal.ownGroup) ::setpgid(0, 0);
      if (terminal.fd >= 0) tcsetpgrp(terminal.fd, ::getpid());
      restoreDefaultSignalsForChild();
      const char* argv[] = {interpreter.c_str(), "-c", text.c_str(), nullptr};
      ::execve(interpreter.c_str(), const_cast<char* const*>(argv), environ);
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    if (child > 0) {
      if (terminal.ownGroup) ::setpgid(child, child);
      if (terminal.fd >= 0) tcsetpgrp(terminal.fd, child);
      g_reaped = 0;
      g_ownGroup = terminal.ownGroup ? 1 : 0;
      g_terminal = terminal.fd;
      g_command = child;
    }
  }
  ::close(report[1]);
  if (child > 0) {
    end = waitForCommand(child, terminal.fd);
    SignalsHeld held;
    takeTerminalBack(terminal.fd, child);
    g_command = 0;
    g_terminal = -1;
  }
  if (terminal.fd >= 0) ::close(terminal.fd);
  // Read once the interpreter has ended: its end closes the pipe, so the
  // read cannot hang on an interpreter stopped before it could start.
  int execError = 0;
  ssize_t n = 0;
  if (child > 0) {
    do {
      n = ::read(report[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
  }
  ::close(report[0]);
  if (child < 0) return forkError;
  return n == static_cast<ssize_t>(sizeof execError) ? execError : 0;
}

// Whether a signal's default action ends a process: those a shell tells
// as 128 + their number when they end its command.
bool endsAProcess(int signalNumber) {
  if (signalNumber < 1 || signalNumber > SIGRTMAX) return false;
  for (int s : {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH}) {
    if (signalNumber == s) return false;
  }
  return true;
}

// Whether the program a command line begins with is one the shell would
// find and could run: by its path where it names one, else along PATH by
// the shell's own search.
bool programRuns(const Text& text) {
  const std::string program = text.substr(0, text.find_first_of(" \t"));
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return startsAsProgram(program);
  const std::optional<std::string> found = findOnPath(program);
  return found && startsAsProgram(*found);
}

// A POSIX shell's status for what it ran: 126 and 127 are its word that it
// found nothing it could run, where indeed there is nothing; 128 + N that
// the command was ended by signal N. A command's own 126 or 127 stays its
// own; a status above 128 that no signal ends a process with, too.
CommandEnd readThroughShell(CommandEnd end, const Text& text) {
  if (end.way != CommandEnd::Way::Exited) return end;
  if ((end.value == 126 || end.value == 127) && !programRuns(text)) {
    return {CommandEnd::Way::NotStarted, end.value};
  }
  if (end.value > 128 && endsAProcess(static_cast<int>(end.value - 128))) {
    return {CommandEnd::Way::SignalledInShell, end.value - 128};
  }
  return end;
}

}  // namespace

CommandRun runThroughInterpreter(const std::string& interpreter, const Text& text) {
  CommandRun run;
  const int startError = startAndWait(interpreter, text, run.end);
  run.end = readThroughShell(run.end, text);
  if (startError == ENOMEM || startError == EAGAIN) run.start = CommandStart::OutOfMemory;
  if (startError != 0 && run.start == CommandStart::Ran) run.start = CommandStart::Refused;
  return run;
}

bool endCommandFromSignal(int signalNumber, long long deadline) noexcept {
  const pid_t command = g_command;
  if (command <= 0) return false;
  const bool ownGroup = g_ownGroup != 0;
  const int savedErrno = errno;
  signalCommand(command, ownGroup, signalNumber);
  signalCommand(command, ownGroup, SIGCONT);  // a stopped command must run to end
  if (!waitUntilGone(command, ownGroup, deadline)) {
    signalCommand(command, ownGroup, SIGKILL);
    waitUntilGone(command, ownGroup, monotonicMillis() + kKillWaitMillis);
  }
  takeTerminalBack(g_terminal, command);
  g_command = 0;
  errno = savedErrno;
  return true;
}

bool stopCommandFromSignal() noexcept {
  const pid_t command = g_command;
  if (command <= 0 || g_terminal < 0 || g_reaped != 0) return false;
  kill(-command, SIGTSTP);
  return true;
}

bool continueCommandFromSignal() noexcept {
  const pid_t command = g_command;
  if (command <= 0 || g_terminal < 0) return false;
  const int savedErrno = errno;
  handTerminal(g_terminal, command);
  kill(-command, SIGCONT);
  errno = savedErrno;
  return true;
}

}  // namespace talvik
