#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace talvik::test {

/// How to start a program under a pseudo-terminal.
struct PtyOptions {
  std::vector<std::string> argv;  ///< argv[0] is the program's path (no PATH search).
  std::vector<std::string> env;   ///< The whole environment, "K=V" each.
  std::string cwd;                ///< Working directory; empty keeps the caller's.
  int rows = 25;
  int cols = 80;
  bool stdinFromPty = true;   ///< false: standard input reads stdinFile.
  bool stdoutToPty = true;    ///< false: standard output is truncated into stdoutFile.
  std::string stdinFile;
  std::string stdoutFile;
  /// An open descriptor (a pipe, say) that becomes standard input, or
  /// output; -1 keeps the choice above. The session leaves it open.
  int stdinFd = -1;
  int stdoutFd = -1;
  /// The window size the kernel reports, when it is not the emulator's
  /// (0: the emulator's rows and cols). Lets a program see a window far
  /// larger than the emulator could hold; its screen is then read raw.
  int reportedRows = 0;
  int reportedCols = 0;
  /// The program's terminal descriptor is non-blocking (O_NONBLOCK), as
  /// another program may have left it.
  bool nonBlockingTerminal = false;
  /// How long the terminal must stay quiet after the program has ended
  /// before its output counts as complete. Another process may still be
  /// drawing the program's last output then (wine's console, under load).
  std::chrono::milliseconds quietAfterExit{100};
};

/// PATH and HOME of the caller, TERM=xterm-256color and LANG=C.UTF-8.
std::vector<std::string> terminalEnvironment();

/// A program running on a pseudo-terminal whose screen is libvterm.
/// Output is only taken in while one of the wait calls (or send) runs.
class PtySession {
 public:
  /// Starts the program; throws std::runtime_error when it cannot be started.
  explicit PtySession(const PtyOptions& options);
  /// Kills the program's process group if it still runs, reaps it.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Writes bytes to the terminal as typed keys.
  void send(std::string_view bytes);
  /// Writes bytes to the screen as another program on the same terminal
  /// would (a shell's prompt, say): the program under test never sees them.
  void writeToScreen(std::string_view bytes);

  /// Takes in output until pred holds or the timeout passes; returns pred's last result.
  bool waitFor(const std::function<bool(PtySession&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// Waits until the UTF-8 text stands anywhere in screenText().
  bool waitForText(std::string_view utf8,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// Waits until the program has written `bytes` (escapes and all) to the terminal.
  bool waitForOutput(std::string_view bytes,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// Waits for the program to end, taking in its output; exit status, 128+signal
  /// when killed, nothing when it still runs at the timeout.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  /// Row 1-based, as UTF-8, trailing blanks trimmed.
  std::string rowText(int row) const;
  /// All rows joined with '\n'.
  std::string screenText() const;
  /// Row and column 1-based; a cell never written reads as a blank.
  char32_t cellChar(int row, int col) const;

  /// A cell's colour: the default colour, a palette index, or direct RGB.
  struct Colour {
    bool isDefault = false;
    bool indexed = false;
    int index = -1;  ///< Palette index when indexed.
    uint8_t r = 0, g = 0, b = 0;  ///< The colour as shown, in every case.
  };
  Colour cellFg(int row, int col) const;
  Colour cellBg(int row, int col) const;
  bool cellBlink(int row, int col) const;
  bool cellBold(int row, int col) const;
  bool cellReverse(int row, int col) const;

  /// 1-based; while a row is full the column stays at the last one.
  int cursorRow() const;
  int cursorCol() const;
  bool cursorVisible() const { return cursorVisible_; }
  /// DECAWM as last set (on at start and after a full reset).
  bool autowrap() const { return autowrap_; }
  /// Top and bottom row, 1-based, as last set; the whole screen when reset.
  std::pair<int, int> scrollRegion() const;
  /// Whether the program ever switched to the alternate screen.
  bool usedAlternateScreen() const { return usedAlternateScreen_; }
  /// Whether the alternate screen is the one shown now.
  bool onAlternateScreen() const { return onAlternateScreen_; }
  /// DECCKM: cursor keys send their application strings (ESC O A ...).
  bool applicationCursorKeys() const { return applicationCursorKeys_; }
  /// DECKPAM (ESC =) rather than DECKPNM (ESC >): the keypad sends its
  /// application strings.
  bool applicationKeypad() const { return applicationKeypad_; }
  /// xterm's meta-sends-escape (mode 1036): Alt with a key sends ESC and
  /// the key. Off at start; saved and restored as xterm does (CSI ? s, r).
  bool metaSendsEscape() const { return metaSendsEscape_; }
  /// Number of bells rung.
  int bellCount() const { return bells_; }
  /// The window title as last set; nothing when never set.
  const std::optional<std::string>& title() const { return title_; }

  /// While held, the emulator's replies (a cursor report, say) wait; a
  /// release sends every reply held back, in order.
  void holdReplies();
  void releaseReplies();

  /// Every byte the program wrote to the terminal.
  const std::string& rawOutput() const { return raw_; }
  int masterFd() const { return master_; }
  pid_t pid() const { return pid_; }
  /// The terminal's modes as the program's side sees them now.
  termios slaveTermios() const;
  /// Changes the window size; the kernel sends SIGWINCH to the program.
  void resize(int rows, int cols);

 private:
  void start(const PtyOptions& options);
  void release();
  /// Reads what is there, waiting at most timeout for the first byte;
  /// false when the terminal has no writer left.
  bool pump(std::chrono::milliseconds timeout);
  void takeOutput(const char* bytes, size_t length);
  bool drainToMark();
  /// Replies of the emulator come here from inside its parser, so they must
  /// not take in output (mayPump false).
  void writeToMaster(std::string_view bytes, bool mayPump);
  void onCsi(const char* leader, const long args[], int argc, const char* intermed,
             char command);
  bool reap(bool block);

  struct Callbacks;  // libvterm's hooks, which reach the fields below
  friend struct Callbacks;

  int rows_;
  int cols_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool outputClosed_ = false;
  std::optional<int> exitStatus_;
  std::string raw_;

  VTerm* vt_ = nullptr;       // the screen
  VTermScreen* screen_ = nullptr;
  VTerm* spy_ = nullptr;      // a bare parser for the modes libvterm keeps to itself

  bool cursorVisible_ = true;
  bool autowrap_ = true;
  int scrollTop_ = 1;
  int scrollBottom_;
  std::chrono::milliseconds quietAfterExit_;
  bool usedAlternateScreen_ = false;
  bool onAlternateScreen_ = false;
  bool applicationCursorKeys_ = false;
  bool applicationKeypad_ = false;
  bool metaSendsEscape_ = false;
  std::optional<bool> savedMetaSendsEscape_;
  int bells_ = 0;
  std::optional<std::string> title_;
  bool holdingReplies_ = false;
  std::string heldReplies_;
};

}  // namespace talvik::test
