#include "services/run/end_steps.h"

namespace talvik {
namespace {

void nothing() {}
void nothingFromSignal() noexcept {}
void nothingForSignal(int) noexcept {}
bool noCommand() noexcept { return false; }

// Constant-initialised: in force before any static initialiser registers a
// service's own steps, and never half-written when a handler reads them.
constinit FileEndSteps g_files = {nothing, nothingFromSignal};
constinit ConsoleEndSteps g_console = {nothing,           nothing,           nothing,          nothing,
                                       nothingFromSignal, nothingFromSignal, nothingFromSignal};
constinit CommandEndSteps g_command = {nothingForSignal, noCommand, noCommand};

}  // namespace

bool registerFileEndSteps(const FileEndSteps& steps) {
  g_files = steps;
  return true;
}

bool registerConsoleEndSteps(const ConsoleEndSteps& steps) {
  g_console = steps;
  return true;
}

bool registerCommandEndSteps(const CommandEndSteps& steps) {
  g_command = steps;
  return true;
}

const FileEndSteps& fileEndSteps() noexcept { return g_files; }
const ConsoleEndSteps& consoleEndSteps() noexcept { return g_console; }
const CommandEndSteps& commandEndSteps() noexcept { return g_command; }

}  // namespace talvik
