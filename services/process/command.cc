// The command line the tool was started with, and commands run through
// the interpreter: the same on every host.
#include "services/process/command.h"

#include "core/call_site.h"
#include "core/outside_waits.h"
#include "services/process/command_host.h"
#include "services/console/console.h"
#include "core/errors.h"
#include "services/run/fatal_error.h"

namespace talvik {
namespace {

constexpr std::size_t kMaxCommandText = 124;

Text g_commandLine;
CommandEnd g_lastEnd;

}  // namespace

void setCommandLine(int argc, const char* const* argv) {
  g_commandLine = hostCommandTail(argc, argv);
}

Text commandTail() {
  // Blanks alone are skipped, so a leading tab stays; text of nothing but blanks leaves start at
  // the size, which substr accepts, giving an empty result.
  std::size_t start = 0;
  while (start < g_commandLine.size() && g_commandLine[start] == ' ') ++start;
  std::size_t end = start;
  while (end < g_commandLine.size() && g_commandLine[end] != '\r') ++end;
  return upperCase(std::string_view(g_commandLine).substr(start, end - start));
}

void runCommand(const Text& text, const Here& where) {
  noteOutsideWait();
  LogicCall call(where);
  // Exactly 124 characters still pass; 125 end the run here, before the cursor is shown or any
  // process started.
  if (text.size() > kMaxCommandText) fatalError(err::IllegalFunctionCall);
  const std::string interpreter = commandInterpreter();
  showCursor();
  const CommandRun run = runThroughInterpreter(interpreter, text);
  adoptCursor();
  if (printPositionBelowView()) endLine();
  // Start failures are looked at only after the cursor is adopted again, as the report is written
  // to the console; fatalError never returns, so g_lastEnd changes only for a command that ran.
  if (run.start == CommandStart::OutOfMemory) fatalError(err::OutOfMemory);
  if (run.start == CommandStart::Refused) fatalError(err::IllegalFunctionCall);
  g_lastEnd = run.end;
}

CommandEnd lastCommandEnd() { return g_lastEnd; }

}  // namespace talvik
