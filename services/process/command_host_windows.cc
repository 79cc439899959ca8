// Commands on Windows: COMSPEC (else cmd.exe) runs `COMSPEC /c TEXT` with
// the console handed over, and the tool waits for it to end.
#include <windows.h>

#include <string>

#include "services/process/command_host.h"
#include "core/environment.h"
#include "process/interpreter.h"
#include "core/wide.h"

namespace talvik {

// The line as the system keeps it, less the program's name: what DOS gives
// as the tail. The arguments the C runtime cuts from it lose text the tool
// must see: a tab alone, or "", is no argument there.
std::string hostCommandTail(int, const char* const*) {
  const wchar_t* rest = GetCommandLineW();
  // The name ends at the first blank or tab outside quotes, which may
  // stand around any part of it ("C:\My BBS"\talvik.exe).
  bool quoted = false;
  for (; *rest != L'\0' && (quoted || (*rest != L' ' && *rest != L'\t')); ++rest) {
    if (*rest == L'"') quoted = !quoted;
  }
  return cp437Of(rest);
}

std::string commandInterpreter() { return interpreterFrom(environmentEntries()).path; }

namespace {

// 0, or the Windows error that kept the command from starting. `end` is
// how it ended, once it ran; an exit code that cannot be had passes for a
// success, as there is nothing true to say about it.
DWORD startAndWait(const std::string& interpreter, const Text& text, CommandEnd& end) {
  // Quoted, so that a folder with blanks in its name still names one program.
  std::wstring line = L"\"" + wideOf(interpreter) + L"\" /c " + wideOf(text);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // The system's own handling of disk failures for the command, not the
  // tool's, which reports them instead of asking.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_DEFAULT_ERROR_MODE,
                      nullptr, nullptr, &startup, &started)) {
    return GetLastError();
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD exitCode = 0;
  if (GetExitCodeProcess(started.hProcess, &exitCode)) {
    // cmd.exe's own word that it found nothing it could run.
    constexpr DWORD kNotRecognised = 9009;
    end = {exitCode == kNotRecognised ? CommandEnd::Way::NotStarted : CommandEnd::Way::Exited,
           exitCode};
  }
  CloseHandle(started.hProcess);
  return 0;
}

}  // namespace

CommandRun runThroughInterpreter(const std::string& interpreter, const Text& text) {
  CommandRun run;
  const DWORD startError = startAndWait(interpreter, text, run.end);
  if (startError == ERROR_NOT_ENOUGH_MEMORY || startError == ERROR_OUTOFMEMORY) {
    run.start = CommandStart::OutOfMemory;
  } else if (startError != 0) {
    run.start = CommandStart::Refused;
  }
  return run;
}

// No signals reach a command on Windows: the console's own events go to
// every process attached to it.
bool endCommandFromSignal(int, long long) noexcept { return false; }
bool stopCommandFromSignal() noexcept { return false; }
bool continueCommandFromSignal() noexcept { return false; }

}  // namespace talvik
