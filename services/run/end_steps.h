// What the end of a run does to the services that hold something open: the
// files, the console, a command running. Each of them puts its steps here
// as the program starts, before main installs any signal handler, so that
// the ending path (services/termination.cc) needs none of their headers,
// and a program without one of them simply has nothing to close there.
#pragma once

namespace talvik {

struct FileEndSteps {
  /// Syncs and closes every slot; may report a failure of its own.
  void (*closeAll)();
  /// The same with async-signal-safe calls alone.
  void (*closeAllFromSignal)() noexcept;
};

struct ConsoleEndSteps {
  /// What was built goes out ahead of a report written around the console.
  void (*abandonOutput)();
  /// The report moved the cursor: the console no longer knows where it is.
  void (*positionLost)();
  /// The pause after a report: one key of any kind.
  void (*waitAnyKey)();
  /// The console handed back; safe to call twice.
  void (*close)();
  // Async-signal-safe: the terminal as found, the run's modes back after a
  // stop, and a window that changed size.
  void (*restoreFromSignal)() noexcept;
  void (*resumeFromSignal)() noexcept;
  void (*resizeFromSignal)() noexcept;
};

struct CommandEndSteps {
  // Async-signal-safe; the two that return false have no command to act on.
  void (*endFromSignal)(int signalNumber) noexcept;
  bool (*stopFromSignal)() noexcept;
  bool (*continueFromSignal)() noexcept;
};

/// Called from a static initialiser of the service; returns true so that
/// the call can initialise a constant.
bool registerFileEndSteps(const FileEndSteps& steps);
bool registerConsoleEndSteps(const ConsoleEndSteps& steps);
bool registerCommandEndSteps(const CommandEndSteps& steps);

/// The steps in force: those registered, else ones that do nothing.
const FileEndSteps& fileEndSteps() noexcept;
const ConsoleEndSteps& consoleEndSteps() noexcept;
const CommandEndSteps& commandEndSteps() noexcept;

}  // namespace talvik
