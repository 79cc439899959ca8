// The command line the tool was started with, the same on every host.
#include "services/command.h"

namespace talvik {
namespace {

Text g_commandLine;

}  // namespace

void setCommandLine(int argc, const char* const* argv) {
  g_commandLine.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) g_commandLine += ' ';
    g_commandLine += argv[i];
  }
}

Text commandTail() {
  std::size_t start = 0;
  while (start < g_commandLine.size() && g_commandLine[start] == ' ') ++start;
  std::size_t end = start;
  while (end < g_commandLine.size() && g_commandLine[end] != '\r') ++end;
  return upperCase(std::string_view(g_commandLine).substr(start, end - start));
}

}  // namespace talvik
