#include "exit.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/whole_io.h"
#include "process/ramsg_probe.h"

namespace talvik::bridge {
namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

volatile std::sig_atomic_t gStopSignal = 0;
volatile std::sig_atomic_t gChild = 0;
std::string gTemporaryFolder;
RunEntry gThisRun;
bool gLogged = false;
bool gProbe = false;

struct sigaction gFoundPipeAction {};
struct sigaction gFoundChildAction {};
sigset_t gFoundMask;

void onStopSignal(int signal) {
  gStopSignal = signal;
  // dosbox would go on without it when the signal came from kill, not the
  // terminal; its own end then ends the wait.
  if (gChild > 0) ::kill(static_cast<pid_t>(gChild), SIGTERM);
}

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

void removeTemporaryFolder() {
  if (gTemporaryFolder.empty()) return;
  std::error_code error;
  // remove_all takes a link away, never what it points to: the drive links
  // lead to the sysop's own files.
  std::filesystem::remove_all(gTemporaryFolder, error);
  if (error) note("could not remove " + gTemporaryFolder + ": " + error.message());
  gTemporaryFolder.clear();
}

// A log that cannot be written leaves the run's outcome as it is.
void logThisRun(int status, int signal) {
  if (gLogged || gProbe) return;
  gLogged = true;
  if (signal != 0) {
    gThisRun.end = "stopped by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  } else if (gThisRun.end.empty()) {
    gThisRun.end = "exit status " + std::to_string(status);
  }
  std::string why;
  if (!addToRunLog(gThisRun, why)) note("this run is not in the log: " + why);
}

}  // namespace

void takeOverStopSignals() {
  sigprocmask(SIG_SETMASK, nullptr, &gFoundMask);
  for (int signal : kStopSignals) {
    struct sigaction found {};
    sigaction(signal, nullptr, &found);
    // Ignored by whoever started us (nohup, a background job): stay so.
    if (found.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  // A reader that went away must not cut the tidying up short.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &gFoundPipeAction);
  // Started where children are reaped unasked (SIGCHLD ignored), dosbox
  // would be gone before it could be waited for, and its status with it.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGCHLD, &byDefault, &gFoundChildAction);
}

void blockStopSignals() {
  const sigset_t set = stopSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void unblockStopSignals() {
  const sigset_t set = stopSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void restoreSignalsForChild() {
  for (int signal : kStopSignals) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler != onStopSignal) continue;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
  }
  sigaction(SIGPIPE, &gFoundPipeAction, nullptr);
  sigaction(SIGCHLD, &gFoundChildAction, nullptr);
  sigprocmask(SIG_SETMASK, &gFoundMask, nullptr);
}

void setChild(pid_t child) { gChild = child; }

bool stopRequested() { return gStopSignal != 0; }

void ownTemporaryFolder(const std::string& path) { gTemporaryFolder = path; }

RunEntry& thisRun() { return gThisRun; }

void logStopNow() {
  if (gStopSignal != 0) logThisRun(kOwnFailure, gStopSignal);
}

void startProbe() { gProbe = true; }

void answerProbeReady() {
  writeAll(STDOUT_FILENO, ramsgProbeText(RamsgKind::Bridge));
  std::exit(0);
}

void finish(int status) {
  blockStopSignals();
  removeTemporaryFolder();
  const int signal = gStopSignal;
  logThisRun(status, signal);
  if (signal != 0) {
    // Die of it, so whoever started us sees why we ended.
    std::signal(signal, SIG_DFL);
    unblockStopSignals();
    std::raise(signal);
    _exit(128 + signal);
  }
  std::exit(status);
}

void fail(const std::string& message) {
  if (gProbe) {
    // One line: every control, a newline too, as '?'.
    std::string shown;
    for (char c : message) {
      const auto byte = static_cast<unsigned char>(c);
      shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    writeAll(STDOUT_FILENO, ramsgProbeText(RamsgKind::Bridge, shown));
    std::exit(kOwnFailure);
  }
  note(message);
  if (gThisRun.end.empty()) gThisRun.end = "failed: " + message;
  finish(kOwnFailure);
}

void note(const std::string& message) {
  // Host names in it come from the board's disk: a control among them is
  // shown as '?', never acted on by the terminal.
  std::string shown = "ramsg: ";
  for (char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F ? '?' : c;
  }
  writeAll(STDERR_FILENO, shown + "\n");
}

bool writeAll(int fd, const std::string& bytes) { return writeWhole(fd, bytes.data(), bytes.size()); }

}  // namespace talvik::bridge
