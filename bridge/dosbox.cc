#include "dosbox.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "dos_path.h"
#include "exit.h"
#include "temporary_folder.h"
#include "core/cp437.h"
#include "files/dos_names.h"
#include "files/host_io.h"

extern char** environ;

namespace talvik::bridge {
namespace {

constexpr int kHighestErrorlevel = 255;

// DOS lines end in CR LF; dosbox's own batch reader takes them as well.
std::string dosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string onScratch(const Installation& installation, std::string_view file) {
  return std::string(1, installation.scratchDrive) + ":\\" + std::string(file);
}

// DOS's command tail: at most 126 characters, and a CR.
constexpr std::size_t kLongestDosTail = 126;

void makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) fail("cannot make " + path + ": " + std::strerror(errno));
}

void makeLink(const std::string& target, const std::string& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    fail("cannot make " + path + ": " + std::strerror(errno));
  }
}

void writeNewFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write " + path + ": " + std::strerror(errno));
  const bool written = writeAll(fd, bytes);
  if (::close(fd) != 0 || !written) fail("cannot write " + path);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// At most the last `limit` bytes of a file; empty when it is not there
// (RAMSG, or dosbox, never got to it).
std::string readTail(const std::string& path, off_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  const off_t size = ::lseek(fd, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(std::clamp<off_t>(size, 0, limit)), '\0');
  const ssize_t got = readWholeAt(fd, bytes.data(), bytes.size(), size - static_cast<off_t>(bytes.size()));
  ::close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

bool utf8Locale() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// On a terminal each byte shows as its PC glyph, as the tool shows bytes, and
// none passes as a control; elsewhere RAMSG's bytes go on as they are.
std::string forTerminal(const std::string& bytes, bool utf8) {
  std::string shown;
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == '\r' || c == '\n' || c == '\t') {
      shown += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else if (utf8) {
      char encoded[4];
      shown.append(encoded, static_cast<std::size_t>(encodeUtf8(cp437ToUnicode(byte), encoded)));
    } else {
      shown += '?';
    }
  }
  return shown;
}

// The end of RAMSG's output, for the log.
void keepOutputForLog(const std::string& path, RunEntry& logged) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  logged.output = readTail(path, static_cast<off_t>(kLoggedOutput));
  const auto size = static_cast<std::size_t>(info.st_size);
  logged.outputLeftOut = size > logged.output.size() ? size - logged.output.size() : 0;
}

// Piece by piece: RAMSG may have printed more than is worth holding.
void showOutput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  const bool utf8 = terminal && utf8Locale();
  char buffer[65536];
  for (std::int64_t at = 0;; at += static_cast<std::int64_t>(sizeof buffer)) {
    const ssize_t n = readWholeAt(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    const std::string bytes(buffer, static_cast<std::size_t>(n));
    // A reader that went away only loses the output; the run's end stays the same.
    if (!writeAll(STDOUT_FILENO, terminal ? forTerminal(bytes, utf8) : bytes)) break;
  }
  ::close(fd);
}

int errorlevelIn(const std::string& recorded) {
  int level = 0;
  std::size_t digits = 0;
  for (char c : recorded) {
    if (c < '0' || c > '9' || digits == 3) break;
    level = level * 10 + (c - '0');
    ++digits;
  }
  return digits == 0 || level > kHighestErrorlevel ? 0 : level;
}

// The environment for dosbox: the caller's, with a home, configuration and
// runtime folders of its own and SDL's drivers that need no display or sound.
std::vector<std::string> dosboxEnvironment(const std::string& folder) {
  const std::string home = joinPath(folder, "home");
  const std::vector<std::string> own = {
      "HOME=" + home,
      "XDG_CONFIG_HOME=" + joinPath(home, ".config"),
      "XDG_DATA_HOME=" + joinPath(home, ".local/share"),
      "XDG_CACHE_HOME=" + joinPath(home, ".cache"),
      "XDG_STATE_HOME=" + joinPath(home, ".local/state"),
      "XDG_RUNTIME_DIR=" + home,
      "SDL_VIDEODRIVER=dummy",
      "SDL_AUDIODRIVER=dummy",
  };
  constexpr std::string_view kReplaced[] = {
      "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_STATE_HOME=",
      "XDG_RUNTIME_DIR=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY="};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    bool replaced = false;
    for (std::string_view name : kReplaced) replaced = replaced || text.starts_with(name);
    if (!replaced) env.emplace_back(text);
  }
  env.insert(env.end(), own.begin(), own.end());
  return env;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int openOrFail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

// dosbox takes SIGTERM for a quit event that it does not look at while a
// DOS program keeps it busy; asked to stop, it gets a moment, then SIGKILL.
// The run is logged as stopped before that moment: whoever stopped it (talvik
// ended by a signal) may kill the bridge before dosbox is gone.
int waitForDosbox(pid_t child, const std::string& output) {
  constexpr auto kGrace = std::chrono::seconds(3);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool killed = false;
  for (;;) {
    // Left unreaped, so its id cannot pass to another process while a stop
    // signal may still be passed on to it.
    siginfo_t info{};
    const bool polling = deadline.has_value() && !killed;
    const int waited = ::waitid(P_PID, static_cast<id_t>(child), &info,
                                WEXITED | WNOWAIT | (polling ? WNOHANG : 0));
    if (waited == 0 && info.si_pid == child) break;
    if (waited < 0 && errno != EINTR) fail(std::string("lost dosbox: ") + std::strerror(errno));
    if (killed || !stopRequested()) continue;
    if (!deadline) {
      deadline = std::chrono::steady_clock::now() + kGrace;
      keepOutputForLog(output, thisRun());
      logStopNow();
    }
    if (std::chrono::steady_clock::now() < *deadline) {
      ::usleep(20000);
      continue;
    }
    ::kill(child, SIGKILL);
    killed = true;
  }
  blockStopSignals();
  setChild(0);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  unblockStopSignals();
  return status;
}

// Runs dosbox in `folder`, its messages into dosbox.log; its wait status.
int runDosbox(const std::string& dosbox, const std::string& folder) {
  std::vector<std::string> args = {dosbox, "-conf", joinPath(folder, "dosbox.conf"), "-exit"};
  std::vector<std::string> env = dosboxEnvironment(folder);
  std::vector<char*> argv = pointersTo(args);
  std::vector<char*> envp = pointersTo(env);
  const int input = openOrFail("/dev/null", O_RDONLY);
  const int log = openOrFail(joinPath(folder, "dosbox.log"), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);

  blockStopSignals();
  if (stopRequested()) finish(kOwnFailure);
  const pid_t bridge = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // dosbox goes with the bridge, however the bridge ends, even by SIGKILL,
    // which leaves no chance to pass anything on. A bridge already gone
    // before the request was made would never send it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != bridge) _exit(127);
    restoreSignalsForChild();
    if (::chdir(folder.c_str()) != 0 || ::dup2(input, STDIN_FILENO) < 0 ||
        ::dup2(log, STDOUT_FILENO) < 0 || ::dup2(log, STDERR_FILENO) < 0) {
      _exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    const std::string why = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno) + "\n";
    writeAll(STDERR_FILENO, why);
    _exit(127);
  }
  const int forkError = errno;
  ::close(input);
  ::close(log);
  if (child < 0) {
    unblockStopSignals();
    fail(std::string("cannot start dosbox: ") + std::strerror(forkError));
  }
  setChild(child);
  unblockStopSignals();

  return waitForDosbox(child, joinPath(folder, "dos/OUT.TXT"));
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// The last lines of dosbox's messages, to say why it failed.
std::string logTail(const std::string& folder) {
  constexpr std::size_t kLines = 15;
  const std::string log = readTail(joinPath(folder, "dosbox.log"), 8192);
  std::size_t start = log.size();
  std::size_t lines = 0;
  while (start > 0 && lines <= kLines) {
    --start;
    if (log[start] == '\n' && start + 1 < log.size()) ++lines;
  }
  std::string tail = log.substr(lines > kLines ? start + 1 : start);
  if (!tail.empty() && tail.back() != '\n') tail += '\n';
  return tail.empty() ? "(dosbox said nothing)\n" : tail;
}

void layOut(const Installation& installation, const std::string& folder, const Text& tail) {
  const std::string home = joinPath(folder, "home");
  makeDirectory(home);
  makeDirectory(joinPath(home, ".config"));
  makeDirectory(joinPath(folder, "dos"));
  makeDirectory(joinPath(folder, "drives"));
  for (const Drive& drive : installation.drives) {
    makeLink(drive.hostPath, joinPath(joinPath(folder, "drives"), std::string(1, drive.letter)));
  }
  writeNewFile(joinPath(folder, "dos/RUN.BAT"), runBatch(installation, tail));
  writeNewFile(joinPath(folder, "dosbox.conf"), configuration(installation, folder));
}

}  // namespace

Text ramsgFullName(const Installation& installation) {
  const Text& directory = installation.raDosDirectory;
  return std::string(1, installation.raDrive) + ":" + directory +
         (directory.ends_with('\\') ? "" : "\\") + installation.ramsgName;
}

bool isBatch(const Installation& installation) {
  return installation.ramsgName.ends_with(".BAT");
}

std::size_t longestTail(const Installation& installation) {
  // The blank before the arguments; for a batch file, run as "command /c
  // C:\RA\RAMSG.BAT ARGUMENTS", all of " /c C:\RA\RAMSG.BAT ".
  const std::size_t taken =
      isBatch(installation) ? std::string_view(" /c ").size() + ramsgFullName(installation).size() + 1 : 1;
  return kLongestDosTail - taken;
}

std::string runBatch(const Installation& installation, const Text& tail) {
  const Text program = escapedForBatch(ramsgFullName(installation));
  const std::string command = program + (tail.empty() ? "" : " " + escapedForBatch(tail));
  // RAMSG by its full name, from its own directory as the current one; a
  // `cd` that failed would leave the root current, so both are asked.
  std::vector<std::string> lines = {
      "@echo off",
      std::string(1, installation.raDrive) + ":",
      "cd " + escapedForBatch(installation.raDosDirectory),
      "if not exist " + program + " goto end",
      "if not exist " + installation.ramsgName + " goto end",
      "echo ran >" + onScratch(installation, "RAN.TXT"),
  };
  // dosbox's shell loses a batch file's output under `call` redirected and
  // its caller's remaining lines after a nested `call`; a shell of its own
  // keeps both, but ends with errorlevel 0. A program is run by its name
  // alone: `call` would take a "/?" among the arguments for a request for its
  // own help and never start RAMSG.
  const std::string redirections = " <NUL >" + onScratch(installation, "OUT.TXT");
  if (isBatch(installation)) {
    lines.push_back("command /c " + command + redirections);
  } else {
    lines.push_back(command + redirections);
    // `if errorlevel N` holds for N and above, so the highest first; each
    // record is the last redirection, as dosbox's shell puts the console
    // back after one.
    for (int level = kHighestErrorlevel; level >= 1; --level) {
      lines.push_back("if errorlevel " + std::to_string(level) + " goto e" + std::to_string(level));
    }
    for (int level = 0; level <= kHighestErrorlevel; ++level) {
      if (level > 0) lines.push_back(":e" + std::to_string(level));
      lines.push_back("echo " + std::to_string(level) + " >" + onScratch(installation, "EL.TXT"));
      lines.push_back("goto end");
    }
  }
  lines.push_back(":end");
  return dosLines(lines);
}

std::string configuration(const Installation& installation, const std::string& folder) {
  std::vector<std::string> lines = {
      "[sdl]",
      "fullscreen=false",
      "output=surface",
      "autolock=false",
      "mapperfile=" + joinPath(folder, "home/mapper.map"),
      "[dosbox]",
      "captures=" + joinPath(folder, "home/capture"),
      "[cpu]",
      "cycles=max",
      "[mixer]",
      "nosound=true",
      "[midi]",
      "mpu401=none",
      "mididevice=none",
      "[sblaster]",
      "sbtype=none",
      "[gus]",
      "gus=false",
      "[speaker]",
      "pcspeaker=false",
      "tandy=off",
      "disney=false",
      "[joystick]",
      "joysticktype=none",
      "[serial]",
      "serial1=disabled",
      "serial2=disabled",
      "serial3=disabled",
      "serial4=disabled",
      "[dos]",
      "keyboardlayout=none",
      "[ipx]",
      "ipx=false",
      "[autoexec]",
      "@echo off",
  };
  for (const Drive& drive : installation.drives) {
    const std::string link = joinPath(joinPath(folder, "drives"), std::string(1, drive.letter));
    lines.push_back(std::string("mount ") + drive.letter + " \"" + link + "\"");
  }
  lines.push_back(std::string("mount ") + installation.scratchDrive + " \"" + joinPath(folder, "dos") + "\"");
  // Nothing run from here on can mount more of the host.
  lines.push_back("config -securemode");
  lines.push_back("call " + onScratch(installation, "RUN.BAT"));
  lines.push_back("exit");
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

int runRamsg(const std::string& dosbox, const Installation& installation, const Text& tail) {
  RunEntry& logged = thisRun();
  for (const Drive& drive : installation.drives) {
    logged.drives.push_back(std::string(1, drive.letter) + ": " + drive.hostPath);
  }
  logged.drives.push_back(std::string(1, installation.scratchDrive) + ": the bridge's own scratch drive");
  logged.ramsg = ramsgFullName(installation) + " -> " + installation.ramsgHostPath;

  const std::string folder = makeTemporaryFolder();
  layOut(installation, folder, tail);
  const int status = runDosbox(dosbox, folder);
  const std::string scratch = joinPath(folder, "dos");
  keepOutputForLog(joinPath(scratch, "OUT.TXT"), logged);
  if (stopRequested()) finish(kOwnFailure);

  showOutput(joinPath(scratch, "OUT.TXT"));
  checkRamsgStillTheOneFound(installation);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("dosbox failed (" + describe(status) + "); it said:\n" + logTail(folder));
  }
  if (!exists(joinPath(scratch, "RAN.TXT"))) {
    fail(std::string("dosbox found no ") + installation.ramsgName + " in " + installation.raDrive +
         ":" + installation.raDosDirectory + "; it said:\n" + logTail(folder));
  }
  const int level = errorlevelIn(readTail(joinPath(scratch, "EL.TXT"), 16));
  logged.end = "errorlevel " + std::to_string(level) +
               (isBatch(installation) ? " (a batch file's own errorlevel cannot be had)" : "");
  return level;
}

}  // namespace talvik::bridge
