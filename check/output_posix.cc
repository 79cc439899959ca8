#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "core/whole_io.h"

namespace talvik::check {
namespace {

int g_lostLineError = 0;
std::string g_lastLine;

// The tool's own whole write: an output that another program left
// non-blocking is waited on while full, so no line is dropped.
bool writeLineTo(int fd, std::string_view text) {
  std::string bytes(text);
  bytes += '\n';
  return writeWhole(fd, bytes.data(), bytes.size());
}

}  // namespace

void writeLine(std::string_view text) {
  g_lastLine = text;
  if (!writeLineTo(STDOUT_FILENO, text) && g_lostLineError == 0) {
    g_lostLineError = errno != 0 ? errno : EIO;
  }
}

void startOutput(bool closed) {
  if (closed) g_lostLineError = EBADF;
  ::signal(SIGPIPE, SIG_IGN);
}

int lostLineError() { return g_lostLineError; }
const std::string& lastLine() { return g_lastLine; }

void writeErrorLine(std::string_view text) { writeLineTo(STDERR_FILENO, text); }

}  // namespace talvik::check
