#include <windows.h>

#include <chrono>
#include <string>

#include "host_file.h"
#include "index_command_host.h"
#include "core/wide.h"

namespace talvik::check {
namespace {

constexpr std::chrono::seconds kProbeTime{5};
// Two short lines are the answer; anything much longer is not one.
constexpr std::size_t kProbeOutputLimit = 4096;

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* put() { return &handle_; }
  void close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

std::string errorText(DWORD error) { return "Windows error " + std::to_string(error); }

enum class Ending { Exited, OutOfTime, TooMuch };

// Reads what the probe writes until every writer has closed the pipe, the
// output grows past the limit or the time is up.
Ending readOutput(HANDLE pipe, std::chrono::steady_clock::time_point deadline,
                  std::string& output) {
  for (;;) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return Ending::Exited;
    if (waiting > 0) {
      char buffer[1024];
      DWORD got = 0;
      if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return Ending::Exited;
      output.append(buffer, got);
      if (output.size() > kProbeOutputLimit) return Ending::TooMuch;
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Ending::OutOfTime;
    Sleep(5);
  }
}

}  // namespace

const char* const kIndexCommandArguments = " /c ramsg index";

// Windows has no execute permission of its own to test: a file is run.
// Who may change a file is its access list's to say, which this check does
// not read.
std::string othersMayChange(const std::string&) { return {}; }

bool interpreterRuns(const std::string& path) {
  const HostEntry entry = hostEntry(path);
  return entry.exists && entry.facts.regular;
}

// Through the interpreter, as talvik runs it: cmd.exe runs a batch file
// and a program alike. /d leaves its AutoRun commands out, which may
// change things; the probe must not.
ProbeOutcome probeRamsg(const std::string& ramsg, const Interpreter& interpreter,
                        const std::vector<std::string>&) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.put(), writeEnd.put(), &inheritable, 0) ||
      !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
    return {std::nullopt, "it could not be asked (" + errorText(GetLastError()) + ")"};
  }
  Handle nothing(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inheritable, OPEN_EXISTING, 0, nullptr));
  // A job holds the probe and whatever it starts, all ended with it.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (nothing.get() == INVALID_HANDLE_VALUE || job.get() == nullptr) {
    return {std::nullopt, "it could not be asked (" + errorText(GetLastError()) + ")"};
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  std::wstring line = L"\"" + wideOf(interpreter.path) + L"\" /d /s /c \"\"" + wideOf(ramsg) +
                      L"\" " + std::wstring(kRamsgProbeOption.begin(), kRamsgProbeOption.end()) +
                      L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = nothing.get();
  PROCESS_INFORMATION started{};
  const auto deadline = std::chrono::steady_clock::now() + kProbeTime;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE, nullptr,
                      nullptr, &startup, &started)) {
    return {std::nullopt, "it could not be started (" + errorText(GetLastError()) + ")"};
  }
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(thread.get());
  writeEnd.close();

  std::string output;
  Ending ending = readOutput(readEnd.get(), deadline, output);
  if (ending == Ending::Exited) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    if (WaitForSingleObject(process.get(), wait) != WAIT_OBJECT_0) ending = Ending::OutOfTime;
  }
  TerminateJobObject(job.get(), 1);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.get(), &exitCode);

  if (ending == Ending::OutOfTime) {
    return {std::nullopt, "it did not end within " + std::to_string(kProbeTime.count()) +
                              " seconds of --talvik-probe and was stopped"};
  }
  if (ending == Ending::TooMuch) {
    return {std::nullopt, "it wrote more than an answer to --talvik-probe and was stopped"};
  }
  std::optional<RamsgProbeAnswer> answer = parseRamsgProbe(output);
  const DWORD expected = answer && answer->ready ? 0 : 125;
  if (answer && exitCode == expected) return {answer, {}};
  return {std::nullopt,
          "it gave no answer to --talvik-probe (exit status " + std::to_string(exitCode) + ")"};
}

}  // namespace talvik::check
