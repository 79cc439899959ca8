/*
 * Keeps the program's arguments as one string for commandTail, and runs a command text in a forked
 * interpreter while the console is handed over. runCommand gives up the terminal, startAndWait
 * forks, execs and waits, and the terminal is taken back before a failed start is reported. Until
 * setCommandLine has run, commandTail gives an empty text.
 */
#include "services/command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "services/call_site.h"
#include "services/console.h"
#include "services/errors.h"
#include "services/termination.h"

extern char** environ;

namespace talvik {
namespace {

constexpr std::size_t kMaxCommandText = 124;

Text g_commandLine;

std::string interpreterPath() {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "COMSPEC=", 8) == 0) return *entry + 8;
  }
  return "/bin/sh";
}

// Starts the interpreter and waits for it; returns 0, or the errno of a
// start that failed.
int startAndWait(const std::string& interpreter, const Text& text) {
  int report[2];
  // Close-on-exec makes the pipe tell success from failure: a successful execve closes the child's
  // write end, so the parent reads 0 bytes, while a failed one sends its errno.
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    restoreDefaultSignalsForChild();
    const char* argv[] = {interpreter.c_str(), "-c", text.c_str(), nullptr};
    ::execve(interpreter.c_str(), const_cast<char* const*>(argv), environ);
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int execError = 0;
  ssize_t n;
  // The read can meet the end of the pipe only because the parent has closed its own write end
  // first.
  do {
    n = ::read(report[0], &execError, sizeof execError);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof execError) ? execError : 0;
}

}  // namespace

void setCommandLine(int argc, const char* const* argv) {
  g_commandLine.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) g_commandLine += ' ';
    g_commandLine += argv[i];
  }
}

// Arguments "a" and "b\rc" are kept as "a b\rc" and give "A B".
Text commandTail() {
  std::size_t start = 0;
  while (start < g_commandLine.size() && g_commandLine[start] == ' ') ++start;
  std::size_t end = start;
  while (end < g_commandLine.size() && g_commandLine[end] != '\r') ++end;
  return upperCase(std::string_view(g_commandLine).substr(start, end - start));
}

void runCommand(const Text& text, const Here& where) {
  LogicCall call(where);
  if (text.size() > kMaxCommandText) fatalError(err::IllegalFunctionCall);
  const std::string interpreter = interpreterPath();
  showCursor();
  const int startError = startAndWait(interpreter, text);
  // Also done after a failed start, so the run modes are back before fatalError. The test below
  // needs the cursor position read here.
  adoptCursor();
  if (printPositionBelowView()) endLine();
  if (startError == ENOMEM || startError == EAGAIN) fatalError(err::OutOfMemory);
  if (startError != 0) fatalError(err::IllegalFunctionCall);
}

}  // namespace talvik
