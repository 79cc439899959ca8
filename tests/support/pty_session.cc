/*
 * Runs a program on a pseudo-terminal and plays the terminal's part with libvterm. Output goes
 * from the master through pump to takeOutput, which feeds the raw record, a bare parser that
 * tracks modes, and the emulator that holds the screen. Keys and the emulator's replies go back
 * through writeToMaster. There is no reader thread: the screen changes only while a call such as
 * waitFor, waitExit or send pumps, so a test has to wait before it looks at cells. Rows and
 * columns count from 1 here and from 0 in libvterm.
 */
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/c_strings.h"

namespace talvik::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Reads errno itself, so nothing that may change it can stand between the failed call and this
// one.
[[noreturn]] void failWithErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

milliseconds leftUntil(Clock::time_point deadline) {
  // Rounding up keeps 0 for a deadline that has really passed: 0.3 ms left gives 1, and a negative
  // rest gives 0.
  auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  return std::max(left, milliseconds(0));
}

void appendUtf8(std::string& out, uint32_t c) {
  auto put = [&out](uint32_t byte) { out += static_cast<char>(byte); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

/// The typical cooked mode of a fresh terminal, set explicitly so that a
/// program's changes show against a known start.
void setCookedModes(int fd) {
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) failWithErrno("tcgetattr");
  // Flags are only added; whatever else the new terminal has set stays.
  modes.c_iflag |= ICRNL | IXON | IUTF8;
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_lflag |= ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
  if (tcsetattr(fd, TCSANOW, &modes) != 0) failWithErrno("tcsetattr");
}

// All the child needs, prepared before the fork. The pointers borrow from strings and vectors in
// start, which live on in the child's copy of memory until exec.
struct ChildSetup {
  int slave;
  int input;   // becomes fd 0
  int output;  // becomes fd 1
  int report;  // close-on-exec pipe: receives errno when the start fails
  const char* cwd;
  char* const* argv;
  char* const* envp;
};

// Runs between fork and exec: async-signal-safe calls only.
[[noreturn]] void runChild(const ChildSetup& setup) {
  // Blocked and ignored signals survive exec, so the test process's own settings would otherwise
  // change how the program reacts to them.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  // The kernel refuses this for SIGKILL and SIGSTOP; the result is ignored because those two
  // cannot be changed anyway.
  for (int signo = 1; signo < NSIG; ++signo) sigaction(signo, &byDefault, nullptr);

  // The order counts: only a session leader can take a controlling terminal, and setsid makes the
  // child one. The chain stops at the first failure, with errno still telling why.
  bool ready = setsid() >= 0 && ioctl(setup.slave, TIOCSCTTY, 0) == 0 &&
               dup2(setup.input, 0) == 0 && dup2(setup.output, 1) == 1 &&
               dup2(setup.slave, 2) == 2 && (setup.cwd == nullptr || chdir(setup.cwd) == 0);
  if (ready) {
    // Whatever the test process left open must not reach the program.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // Returns only on failure, and then falls through to the report.
    execve(setup.argv[0], setup.argv, setup.envp);
  }
  // Saved before write can change it; the parent turns this number into its exception.
  int error = errno;
  ssize_t ignored = write(setup.report, &error, sizeof error);
  (void)ignored;
  // _exit, not exit: the test process's exit handlers and buffered output must not run a second
  // time in the child.
  _exit(127);
}

int openForChild(const std::string& path, int flags) {
  // The mode matters only when O_CREAT makes the file.
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) failWithErrno("open " + path);
  return fd;
}

VTermPos position(int row, int col, int rows, int cols) {
  if (row < 1 || row > rows || col < 1 || col > cols) {
    throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(col) +
                            " is off the screen");
  }
  // On a screen of 24 by 80, cell 24,80 becomes 23,79 for libvterm, while row 0 or 25 throws
  // above.
  return VTermPos{row - 1, col - 1};
}

VTermScreenCell screenCell(VTermScreen* screen, VTermPos pos) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, pos, &cell);
  return cell;
}

}  // namespace

std::vector<std::string> terminalEnvironment() {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  // A sanitizer build's options reach the program under test too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.emplace_back("TERM=xterm-256color");
  env.emplace_back("LANG=C.UTF-8");
  return env;
}

// The C functions libvterm calls. Each gets the session back from the user pointer, which start
// sets to this; being nested, they may touch its private members.
struct PtySession::Callbacks {
  static PtySession& of(void* user) { return *static_cast<PtySession*>(user); }

  static int termProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) of(user).cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_TITLE) of(user).title_ = value->string ? value->string : "";
    return 1;  // 0 would make libvterm refuse the change
  }
  static int bell(void* user) {
    ++of(user).bells_;
    return 1;
  }
  static void reply(const char* bytes, size_t length, void* user) {
    PtySession& s = of(user);
    // Held replies are kept in order until releaseReplies, so a test can decide when the program
    // gets its answers.
    if (s.holdingReplies_) {
      s.heldReplies_.append(bytes, length);
    } else {
      // No pumping here: this runs while libvterm is parsing, and a pump would feed it new bytes
      // in the middle of that.
      s.writeToMaster(std::string_view(bytes, length), false);
    }
  }
  static int csi(const char* leader, const long args[], int argc, const char* intermed,
                 char command, void* user) {
    of(user).onCsi(leader, args, argc, intermed, command);
    return 1;
  }
  static int escape(const char* bytes, size_t length, void* user) {
    PtySession& s = of(user);
    // ESC c puts back the modes tracked here by hand; the emulator resets its own screen when it
    // parses the same bytes.
    if (length == 1 && bytes[0] == 'c') {  // full reset
      s.autowrap_ = true;
      s.scrollTop_ = 1;
      s.scrollBottom_ = s.rows_;
      s.onAlternateScreen_ = false;
      s.applicationCursorKeys_ = false;
      s.applicationKeypad_ = false;
    }
    // ESC = turns the application keypad on and ESC > turns it off.
    if (length == 1 && bytes[0] == '=') s.applicationKeypad_ = true;
    if (length == 1 && bytes[0] == '>') s.applicationKeypad_ = false;
    return 1;
  }

  static const VTermScreenCallbacks screen;
  static const VTermParserCallbacks spy;
};

const VTermScreenCallbacks PtySession::Callbacks::screen = [] {
  // Entries left null are events libvterm does not report.
  VTermScreenCallbacks c{};
  c.settermprop = termProp;
  c.bell = bell;
  return c;
}();

const VTermParserCallbacks PtySession::Callbacks::spy = [] {
  VTermParserCallbacks c{};
  c.csi = csi;
  c.escape = escape;
  return c;
}();

PtySession::PtySession(const PtyOptions& options)
    : rows_(options.rows),
      cols_(options.cols),
      scrollBottom_(options.rows),
      quietAfterExit_(options.quietAfterExit) {
  try {
    start(options);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so a half-made session
    // is cleaned up here.
    release();
    throw;
  }
}

PtySession::~PtySession() { release(); }

void PtySession::start(const PtyOptions& options) {
  if (options.argv.empty()) throw std::invalid_argument("argv is empty");
  if (rows_ < 1 || cols_ < 1) throw std::invalid_argument("bad screen size");

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, Callbacks::reply, this);
  screen_ = vterm_obtain_screen(vt_);
  // Set before the reset, so that the properties the reset announces, such as a visible cursor,
  // reach this object.
  vterm_screen_set_callbacks(screen_, &Callbacks::screen, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // libvterm acts on DECAWM, DECSTBM and the screen switch without telling;
  // a second, bare parser sees every sequence.
  spy_ = vterm_new(rows_, cols_);
  vterm_set_utf8(spy_, 1);  // else UTF-8 continuation bytes parse as C1 controls
  vterm_parser_set_callbacks(spy_, &Callbacks::spy, this);

  int slave = -1;
  // The size told to the program can differ from the emulated one; without a positive reported
  // value both are the same.
  const int windowRows = options.reportedRows > 0 ? options.reportedRows : rows_;
  const int windowCols = options.reportedCols > 0 ? options.reportedCols : cols_;
  winsize size{static_cast<unsigned short>(windowRows), static_cast<unsigned short>(windowCols),
               0, 0};
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) failWithErrno("openpty");
  // Descriptors the parent must close whether or not the start succeeds. The slave is among them:
  // while the parent held it, the master would never see the program's side close.
  std::vector<int> toClose{slave};
  auto closeAll = [&toClose] {
    for (int fd : toClose) close(fd);
  };
  try {
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    setCookedModes(slave);
    // The flag belongs to the open file description, so each of the program's standard descriptors
    // copied from the slave shares it.
    if (options.nonBlockingTerminal &&
        fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK) != 0) {
      failWithErrno("O_NONBLOCK");
    }
    int input = slave, output = slave;
    // A descriptor given by the caller wins over a file and is not added to toClose, so it stays
    // the caller's to close.
    if (options.stdinFd >= 0) {
      input = options.stdinFd;
    } else if (!options.stdinFromPty) {
      toClose.push_back(input = openForChild(options.stdinFile, O_RDONLY));
    }
    if (options.stdoutFd >= 0) {
      output = options.stdoutFd;
    } else if (!options.stdoutToPty) {
      toClose.push_back(output = openForChild(options.stdoutFile, O_WRONLY | O_CREAT | O_TRUNC));
    }
    // Tells a failed start from a good one: a successful exec closes the write end and the parent
    // reads 0 bytes, a failed one sends its errno first.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) failWithErrno("pipe2");
    toClose.push_back(report[0]);

    // Built before the fork, because the child may not allocate memory.
    auto argv = cStrings(options.argv);
    auto envp = cStrings(options.env);
    ChildSetup setup{slave, input, output, report[1],
                     options.cwd.empty() ? nullptr : options.cwd.c_str(), argv.data(), envp.data()};
    pid_ = fork();
    if (pid_ == 0) runChild(setup);
    // Must come before the read below, which would otherwise wait forever for the end of a pipe
    // the parent itself holds open.
    close(report[1]);
    if (pid_ < 0) failWithErrno("fork");

    int childError = 0;
    ssize_t got;
    do got = read(report[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
      // The child is already on its way out, so the blocking wait is short. It also sets
      // exitStatus_, which keeps release from signalling a pid that is gone.
      reap(true);
      // reap and waitpid may have changed errno; the message needs the child's.
      errno = childError;
      failWithErrno("cannot start " + options.argv[0]);
    }
  } catch (...) {
    closeAll();
    throw;
  }
  closeAll();
  // pump reads until EAGAIN and writeToMaster relies on short writes, so the master must not
  // block.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// Also used after a failed start, so each member is checked before it is let go.
void PtySession::release() {
  // Once reaped, the pid may belong to another process and must not be signalled.
  if (pid_ > 0 && !exitStatus_) {
    // setsid made the child the leader of a group with its own pid, which the negative number
    // addresses.
    kill(-pid_, SIGKILL);  // its process group, helpers included
    kill(pid_, SIGKILL);   // in case it had not yet made its own group
    reap(true);
  }
  if (master_ >= 0) close(master_);
  master_ = -1;
  if (vt_) vterm_free(vt_);
  if (spy_) vterm_free(spy_);
  // screen_ belongs to vt_ and went with it, so it needs no free of its own.
  vt_ = spy_ = nullptr;
}

bool PtySession::reap(bool block) {
  // A child can be waited for only once, so later calls answer from the stored status.
  if (exitStatus_) return true;
  int status = 0;
  pid_t got;
  do got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  while (got < 0 && errno == EINTR);
  // Without blocking, 0 means it is still running.
  if (got != pid_) return false;
  // Death by a signal is told as a shell does: SIGKILL, number 9, gives 137.
  exitStatus_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return true;
}

bool PtySession::pump(milliseconds timeout) {
  // False means that no output can come any more; a quiet spell or an interrupted poll still gives
  // true.
  if (outputClosed_) return false;
  pollfd p{master_, POLLIN, 0};
  int ready = poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready < 0 && errno != EINTR) failWithErrno("poll");
  if (ready <= 0) return true;
  // With 64 reads of this size the loop takes at most 262144 bytes a call.
  char buffer[4096];
  // Bounded, so a program that never stops writing cannot hold off a deadline.
  for (int reads = 0; reads < 64; ++reads) {
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      takeOutput(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && errno == EAGAIN) {
      return true;
    } else {
      // EIO: every holder of the terminal's other side has closed it. What
      // it wrote just before may not have reached this side yet.
      if (drainToMark()) return true;
      // Set only after a drain that found nothing of the program's; after one that did, the next
      // pump meets the close again and checks once more.
      outputClosed_ = true;
      return false;
    }
  }
  return true;
}

// Bytes the program wrote just before it closed its side can still be on
// their way when this side already reads the close. A mark written through
// the other side after them arrives after them: everything before it is
// the program's. True when any of the program's bytes came with it.
bool PtySession::drainToMark() {
  // Capitals, no line end: no output mode a program may leave changes it.
  static constexpr std::string_view kMark = "\x1bP$PTY-SESSION-END\x1b\\";
  // The mark is a device control string (ESC P to ESC \), sent through a freshly opened other
  // side.
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return false;
  // Non-blocking: output stopped by a flow control key must not hang the test.
  const int other = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (other < 0) return false;
  ssize_t put;
  do put = write(other, kMark.data(), kMark.size());
  while (put < 0 && errno == EINTR);
  close(other);
  // A mark written only in part could never be found, so there is no point in waiting for it.
  if (put != static_cast<ssize_t>(kMark.size())) return false;
  std::string came;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (came.find(kMark) == std::string::npos && Clock::now() < deadline) {
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      came.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // Nothing yet, or the close seen again before the mark: wait a little.
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, 10);
      // poll returns at once on a hang-up, so without this sleep the loop would spin until the
      // mark comes.
      if (!(p.revents & POLLIN)) std::this_thread::sleep_for(milliseconds(1));
    }
  }
  // The mark is cut out before anything is recorded. With "ab", the 20 bytes of the mark and "c",
  // mine is 2 and after is 22, so "ab" and "c" are taken in. Without a mark in time, all that came
  // counts as the program's.
  const size_t at = came.find(kMark);
  const size_t mine = at == std::string::npos ? came.size() : at;
  if (mine > 0) takeOutput(came.data(), mine);
  const size_t after = at == std::string::npos ? came.size() : at + kMark.size();
  if (after < came.size()) takeOutput(came.data() + after, came.size() - after);
  return mine > 0;
}

void PtySession::takeOutput(const char* bytes, size_t length) {
  raw_.append(bytes, length);
  vterm_input_write(spy_, bytes, length);
  // Last, because parsing here can call reply and write to the program; the raw record and the
  // tracked modes already include these bytes by then.
  vterm_input_write(vt_, bytes, length);
}

// With mayPump, output is taken in while the input is full, and failures throw. Without it, a
// write that cannot go on is dropped silently after 5 seconds or at an error.
void PtySession::writeToMaster(std::string_view bytes, bool mayPump) {
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!bytes.empty()) {
    ssize_t put = write(master_, bytes.data(), bytes.size());
    if (put > 0) {
      // The terminal may take only part; the rest goes round again.
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EIO) return;  // the program is gone
    // A reply is written from inside libvterm's C code: no exception may pass there.
    bool stuck = (put < 0 && errno != EAGAIN) || Clock::now() >= deadline;
    if (stuck && !mayPump) return;
    if (put < 0 && errno != EAGAIN) failWithErrno("write to terminal");
    if (stuck) throw std::runtime_error("terminal input stays full");
    // The program may be blocked writing to us: take its output meanwhile.
    pollfd p{master_, static_cast<short>(POLLOUT | (mayPump ? POLLIN : 0)), 0};
    poll(&p, 1, 10);
    // Pumping can produce a reply, which enters this method again with mayPump false, so the
    // nesting ends there.
    if (mayPump && (p.revents & POLLIN)) pump(milliseconds(0));
  }
}

void PtySession::send(std::string_view bytes) { writeToMaster(bytes, true); }

// Writes through the program's side, so the bytes pass the terminal's output modes like the
// program's own. They show on the emulated screen only after a later pump.
void PtySession::writeToScreen(std::string_view bytes) {
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) failWithErrno("ptsname_r");
  const int other = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (other < 0) failWithErrno("open " + std::string(name));
  while (!bytes.empty()) {
    const ssize_t put = write(other, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // close may change errno, which the message still needs.
      const int error = errno;
      close(other);
      errno = error;
      failWithErrno("write to the screen");
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  close(other);
}

void PtySession::holdReplies() { holdingReplies_ = true; }

void PtySession::releaseReplies() {
  // Cleared first: the write below may pump, and a reply made meanwhile would otherwise be held
  // with no one to release it.
  holdingReplies_ = false;
  const std::string held = std::move(heldReplies_);
  // A moved-from string may hold anything, so it is emptied explicitly.
  heldReplies_.clear();
  writeToMaster(held, true);
}

// Follows the modes libvterm does not report. It only records them; the emulator acts on the same
// sequence by itself.
void PtySession::onCsi(const char* leader, const long args[], int argc, const char* intermed,
                       char command) {
  bool hasLeader = leader && *leader, hasIntermed = intermed && *intermed;
  if (hasLeader && std::strcmp(leader, "?") == 0 && !hasIntermed &&
      (command == 'h' || command == 'l')) {
    // One sequence may name several modes: CSI ? 1 ; 1049 h sets the cursor keys and the alternate
    // screen together.
    for (int i = 0; i < argc; ++i) {
      long mode = CSI_ARG(args[i]);
      if (mode == 1) applicationCursorKeys_ = command == 'h';
      if (mode == 7) autowrap_ = command == 'h';
      if (mode == 1036) metaSendsEscape_ = command == 'h';
      if (mode == 47 || mode == 1047 || mode == 1049) {
        onAlternateScreen_ = command == 'h';
        // Stays set after the program leaves that screen, so a test can still ask at the end.
        if (onAlternateScreen_) usedAlternateScreen_ = true;
      }
    }
  } else if (hasLeader && std::strcmp(leader, "?") == 0 && !hasIntermed &&
             (command == 's' || command == 'r')) {
    // xterm's save and restore of private modes, for the one it is used on.
    for (int i = 0; i < argc; ++i) {
      if (CSI_ARG(args[i]) != 1036) continue;
      if (command == 's') {
        savedMetaSendsEscape_ = metaSendsEscape_;
      } else if (savedMetaSendsEscape_) {
        // A restore with no save before it changes nothing.
        metaSendsEscape_ = *savedMetaSendsEscape_;
      }
    }
  } else if (!hasLeader && !hasIntermed && command == 'r') {
    // Missing values mean the whole screen: with 24 rows, CSI 5 r gives 5 to 24, CSI 5 ; 99 r the
    // same, and CSI 5 ; 5 r leaves the region as it was.
    long top = argc > 0 ? CSI_ARG_OR(args[0], 1) : 1;
    long bottom = argc > 1 ? CSI_ARG_OR(args[1], rows_) : rows_;
    top = std::max(top, 1L);
    if (bottom == 0 || bottom > rows_) bottom = rows_;
    if (top < bottom) {  // a terminal ignores a region of less than two rows
      scrollTop_ = static_cast<int>(top);
      scrollBottom_ = static_cast<int>(bottom);
    }
  }
}

bool PtySession::waitFor(const std::function<bool(PtySession&)>& pred, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // The predicate is asked before the clock, so a condition that already holds succeeds even with
  // a timeout of 0.
  while (!pred(*this)) {
    milliseconds left = leftUntil(deadline);
    if (left.count() == 0) return false;
    // In slices, so that a predicate on something other than the screen
    // (a file, a process state) is looked at again while output is quiet.
    if (!pump(std::min(left, milliseconds(20)))) return pred(*this);  // nothing more can come
  }
  return true;
}

// Looks at the screen as it stands, with rows joined by line ends, so text wrapped onto a second
// row does not match in one piece.
bool PtySession::waitForText(std::string_view utf8, milliseconds timeout) {
  return waitFor(
      [utf8](PtySession& s) { return s.screenText().find(utf8) != std::string::npos; }, timeout);
}

// Searches all output since the start, so bytes that came before this call count too.
bool PtySession::waitForOutput(std::string_view bytes, milliseconds timeout) {
  return waitFor(
      [bytes](PtySession& s) { return s.rawOutput().find(bytes) != std::string::npos; }, timeout);
}

std::optional<int> PtySession::waitExit(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!reap(false)) {
    // Output is pumped between looks at the child, because a program blocked on a full terminal
    // would never exit.
    milliseconds slice = std::min(leftUntil(deadline), milliseconds(10));
    if (slice.count() == 0) return std::nullopt;
    // A closed output makes pump return at once; the sleep keeps the loop from spinning until the
    // child can be reaped.
    if (!pump(slice)) std::this_thread::sleep_for(milliseconds(1));
  }
  // The rest of the output; stop early when a left-over helper keeps the
  // terminal open but is quiet.
  size_t before;
  // Goes on as long as each pump brings new bytes; one quiet spell of quietAfterExit_ or the close
  // ends it.
  do before = raw_.size();
  while (pump(quietAfterExit_) && raw_.size() != before);
  return exitStatus_;
}

std::string PtySession::rowText(int row) const {
  std::string text;
  for (int col = 1; col <= cols_;) {
    VTermScreenCell c = screenCell(screen_, position(row, col, rows_, cols_));
    // A cell never written to holds no character and reads as a blank.
    if (c.chars[0] == 0) text += ' ';
    // A cell can hold a base character followed by combining marks.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
      appendUtf8(text, c.chars[i]);
    }
    // A wide character covers two columns, so its second cell is skipped; the minimum of 1 keeps
    // the loop moving.
    col += std::max(1, static_cast<int>(c.width));
  }
  // For a blank row the search gives npos, which plus 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string PtySession::screenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text += '\n';
    text += rowText(row);
  }
  return text;
}

char32_t PtySession::cellChar(int row, int col) const {
  // Only the base character; combining marks in the cell appear in rowText alone.
  uint32_t c = screenCell(screen_, position(row, col, rows_, cols_)).chars[0];
  return c == 0 ? U' ' : static_cast<char32_t>(c);
}

namespace {

PtySession::Colour describe(VTermScreen* screen, VTermColor colour, bool isDefault) {
  PtySession::Colour out;
  out.isDefault = isDefault;
  out.indexed = VTERM_COLOR_IS_INDEXED(&colour);
  // Read before the conversion below, which overwrites the colour with its RGB form. The colour is
  // a copy, so the cell itself is not touched.
  if (out.indexed) out.index = colour.indexed.idx;
  vterm_screen_convert_color_to_rgb(screen, &colour);
  out.r = colour.rgb.red;
  out.g = colour.rgb.green;
  out.b = colour.rgb.blue;
  return out;
}

}  // namespace

PtySession::Colour PtySession::cellFg(int row, int col) const {
  VTermScreenCell c = screenCell(screen_, position(row, col, rows_, cols_));
  // The default flag is tested on the cell's own colour, before describe converts its copy.
  return describe(screen_, c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
}

PtySession::Colour PtySession::cellBg(int row, int col) const {
  VTermScreenCell c = screenCell(screen_, position(row, col, rows_, cols_));
  return describe(screen_, c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
}

bool PtySession::cellBlink(int row, int col) const {
  return screenCell(screen_, position(row, col, rows_, cols_)).attrs.blink;
}

bool PtySession::cellBold(int row, int col) const {
  return screenCell(screen_, position(row, col, rows_, cols_)).attrs.bold;
}

bool PtySession::cellReverse(int row, int col) const {
  return screenCell(screen_, position(row, col, rows_, cols_)).attrs.reverse;
}

int PtySession::cursorRow() const {
  VTermPos pos;
  // Asks the emulator, so the position is that after the last output pumped.
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int PtySession::cursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::pair<int, int> PtySession::scrollRegion() const { return {scrollTop_, scrollBottom_}; }

termios PtySession::slaveTermios() const {
  // On Linux the master reports the modes of the program's side.
  termios modes{};
  if (tcgetattr(master_, &modes) != 0) failWithErrno("tcgetattr");
  return modes;
}

void PtySession::resize(int rows, int cols) {
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
  // The kernel sends SIGWINCH to the terminal's foreground group when the size changes. What the
  // program then draws is parsed only at a later pump, when vt_ has its new size.
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) failWithErrno("TIOCSWINSZ");
  vterm_set_size(vt_, rows, cols);
  // position and onCsi check against these, so they must follow the emulator's size. spy_ keeps
  // the old one, as it only parses.
  rows_ = rows;
  cols_ = cols;
  scrollTop_ = 1;  // as a terminal does on a size change
  scrollBottom_ = rows;
}

}  // namespace talvik::test
