#include "services/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "core/cp437.h"
#include "core/locale_glyphs.h"
#include "services/console/pc_keys.h"
#include "services/console/terminfo.h"
#include "core/whole_io.h"

namespace talvik {

// Room for an 80x25 screen many times over, drawn with every cell's colour.
constexpr std::size_t kOutputBuffer = 64 * 1024;

// What the signal handler writes: the modes found, the run's own modes, and
// the bytes that reset and resume the screen, all prepared once when the
// terminal is taken and published whole through one pointer, so that a
// signal never meets them half-written. Sized to the terminal's entry:
// whatever its strings, the reset goes out whole.
struct SignalReset {
  int outFd = -1;
  int inFd = -1;
  bool haveModes = false;
  termios modes{};
  termios runModes{};
  std::string reset;
  std::string resume;
};

namespace {

std::atomic<const SignalReset*> g_signalReset{nullptr};
static_assert(std::atomic<const SignalReset*>::is_always_lock_free);
// For a stop and a continue: whether the run's modes are on.
volatile sig_atomic_t g_inRunModes = 0;
// Each reset written from a signal handler puts the pen back to the
// terminal's own and may let the shell move the cursor.
volatile sig_atomic_t g_signalResets = 0;
// A continue (the shell may have drawn over the screen meanwhile) or a
// resize: the console draws the whole screen again at its next wait. A
// handler cannot draw it: the bytes are built from the model.
volatile sig_atomic_t g_repaintWanted = 0;
// While a cursor query waits for its reply: when the reply is given up
// (0: none waits). A run ended meanwhile takes the reply from the terminal,
// so that the shell does not read it as typed.
std::atomic<Millis> g_replyDueBy{0};
static_assert(std::atomic<Millis>::is_always_lock_free);

// Every reset ever published stays allocated and reachable: a handler may
// still be reading one that has just been replaced.
void keepPublished(std::unique_ptr<const SignalReset> reset) {
  static auto* const all = new std::vector<std::unique_ptr<const SignalReset>>;
  const SignalReset* published = reset.get();
  all->push_back(std::move(reset));
  g_signalReset.store(published);
}

Millis now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Padding ("$<5>", "$<2*/>") is a delay for slow terminals, not bytes to
// send; written out, it shows as text on the screen.
std::string withoutPadding(std::string cap) {
  for (std::size_t at = cap.find("$<"); at != std::string::npos; at = cap.find("$<", at)) {
    const std::size_t end = cap.find_first_not_of("0123456789.*/", at + 2);
    if (end != std::string::npos && end > at + 2 && cap[end] == '>') {
      cap.erase(at, end + 1 - at);
    } else {
      at += 2;
    }
  }
  return cap;
}

std::string capability(const char* name) { return withoutPadding(terminfo::string(name)); }

// Capabilities lose their padding once, when read; the fallbacks have none.
std::string format(const std::string& cap, int a, int b = 0) {
  return terminfo::format(cap, a, b);
}

// PC colour numbers run blue, green, cyan, red; ANSI ones red, green, yellow, blue.
int ansiColour(int pc) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[pc & 7] + (pc & 8);
}

struct KeyCapability {
  const char* name;
  PcKey key;
};
constexpr KeyCapability kKeyCapabilities[] = {
    {"kf1", PcKey::F1},       {"kf2", PcKey::F2},       {"kf3", PcKey::F3},
    {"kf4", PcKey::F4},       {"kf5", PcKey::F5},       {"kf6", PcKey::F6},
    {"kf7", PcKey::F7},       {"kf8", PcKey::F8},       {"kf9", PcKey::F9},
    {"kf10", PcKey::F10},     {"kf11", PcKey::F11},     {"kf12", PcKey::F12},
    {"khome", PcKey::Home},   {"kcuu1", PcKey::Up},     {"kpp", PcKey::PageUp},
    {"kcub1", PcKey::Left},   {"kcuf1", PcKey::Right},  {"kend", PcKey::End},
    {"kcud1", PcKey::Down},   {"knp", PcKey::PageDown}, {"kich1", PcKey::Insert},
    {"kdch1", PcKey::Delete},
};

}  // namespace

ConsoleSize terminalSize(int fd) {
  winsize ws{};
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 1) {
    return cappedConsoleSize(ws.ws_col, ws.ws_row);
  }
  return {80, 25};
}

bool terminalCanShowScreen(int fd) {
  // A terminal whose entry cannot place the cursor gets plain text.
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || !terminfo::load(fd)) return true;
  return !terminfo::string("cup").empty();
}

Terminal::Terminal(int outFd, int inFd, ConsoleSize size)
    : out_(outFd), in_(inFd), size_(size), window_(size) {
  if (in_ < 0 && out_ >= 0) {
    // Replies to the cursor query come from the terminal itself, also when
    // standard input is a file.
    in_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    ownsIn_ = in_ >= 0;
  }
  if (in_ >= 0 && tcgetattr(in_, &savedModes_) == 0) haveSavedModes_ = true;
  pending_.reserve(kOutputBuffer);
  loadCapabilities();
  prepareSignalReset();
}

void Terminal::emit(std::string_view bytes) {
  if (pending_.size() + bytes.size() > pending_.capacity()) flush();
  if (bytes.size() > pending_.capacity()) {
    if (out_ >= 0) writeWhole(out_, bytes.data(), bytes.size());
    return;
  }
  pending_.append(bytes);
}

Terminal::~Terminal() {
  // From here on a signal finds nothing to put back through this terminal.
  const SignalReset* mine = signalReset_;
  g_signalReset.compare_exchange_strong(mine, nullptr);
  if (ownsIn_) ::close(in_);
}

void Terminal::loadCapabilities() {
  // Each string from the terminal's entry where it has one, the xterm
  // sequence otherwise (none: left empty).
  struct StringCapability {
    const char* name;
    std::string Terminal::*member;
    const char* fallback;
  };
  static constexpr StringCapability kStrings[] = {
      {"cup", &Terminal::cup_, "\x1b[%i%p1%d;%p2%dH"},
      {"csr", &Terminal::csr_, "\x1b[%i%p1%d;%p2%dr"},
      {"civis", &Terminal::hide_, "\x1b[?25l"},
      {"cnorm", &Terminal::show_, "\x1b[?25h"},
      {"rmam", &Terminal::autowrapOff_, "\x1b[?7l"},
      {"smam", &Terminal::autowrapOn_, "\x1b[?7h"},
      {"sgr0", &Terminal::reset_, "\x1b[m"},
      {"bel", &Terminal::bell_, "\a"},
      {"sc", &Terminal::saveCursor_, "\x1b" "7"},
      {"rc", &Terminal::restoreCursor_, "\x1b" "8"},
      {"setaf", &Terminal::setaf_, nullptr},
      {"setab", &Terminal::setab_, nullptr},
      {"blink", &Terminal::blink_, "\x1b[5m"},
      {"bold", &Terminal::bold_, "\x1b[1m"},
      {"el", &Terminal::eraseToEnd_, "\x1b[K"},
      {"rmcup", &Terminal::exitAlternate_, nullptr},
      {"rmkx", &Terminal::keypadLocal_, nullptr},
  };
  terminfo_ = (out_ >= 0 || in_ >= 0) && terminfo::load(out_ >= 0 ? out_ : in_);
  if (terminfo_) {
    for (const auto& [name, member, fallback] : kStrings) this->*member = capability(name);
    colours_ = terminfo::number("colors");
    // Only where an erase paints the pen's background can it stand for blanks.
    erasePaints_ = terminfo::flag("bce");
    if (erasePaints_) eraseLine_ = eraseToEnd_;
  }
  // The cursor's shape is left alone: only its visibility changes.
  if (hide_.find("\x1b[?25l") != std::string::npos) {
    hide_ = "\x1b[?25l";
    show_ = "\x1b[?25h";
  }
  for (const auto& [name, member, fallback] : kStrings) {
    if (fallback != nullptr && (this->*member).empty()) this->*member = fallback;
  }
  if (cup_.rfind("\x1b[", 0) == 0) {
    // A command may have set them with the plain ANSI strings whatever the
    // entry says; an entry without rmkx, or one that resets only one of
    // the two modes, still gets both back.
    for (const char* normal : {"\x1b[?1l", "\x1b>"}) {
      if (keypadLocal_.find(normal) == std::string::npos) keypadLocal_ += normal;
    }
  }
  if (setaf_.empty() || setab_.empty() || colours_ < 8) {
    setaf_ = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";
    setab_ = "\x1b[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m";
    colours_ = 16;
  }
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strncmp(term, "xterm", 5) == 0) {
    // xterm sends Alt with a letter as an 8-bit character unless told to
    // send ESC and the letter; its own setting is saved and put back.
    metaKeys_ = "\x1b[?1036s\x1b[?1036h";
    metaKeysBack_ = "\x1b[?1036r";
  }
}

std::vector<KeyString> Terminal::keyStrings() const {
  std::vector<KeyString> keys;
  if (!terminfo_) return keys;
  for (const auto& [name, key] : kKeyCapabilities) {
    std::string sequence = capability(name);
    if (sequence.empty()) continue;
    keys.push_back({sequence, pcScanKey(pcScanCode(key, {}))});
  }
  return keys;
}

std::string Terminal::scrollRegion(int top, int bottom) const {
  return format(csr_, top - 1, bottom - 1);
}

// The view's rows keep row H out of every scroll. A window too short to
// show row H scrolls whole: every row it shows is in the view.
std::string Terminal::viewRegion() const {
  const int bottom = std::min(size_.rows - 1, window_.rows);
  if (bottom < 2) return fullRegion();  // a region of one row is no region
  return scrollRegion(1, bottom);
}

std::string Terminal::fullRegion() const {
  // Without parameters the region is the whole screen as it is now, also
  // after the window was resized during the run.
  if (csr_.rfind("\x1b[", 0) == 0) return "\x1b[r";
  return scrollRegion(1, terminalSize(out_).rows);
}

termios Terminal::runModes() const {
  termios raw = savedModes_;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_iflag |= IGNBRK;  // a break is dropped, as Ctrl-Break is
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

std::vector<Terminal::ModePair> Terminal::runModePairs() const {
  return {
      {"", reset_},  // the pen: back to the terminal's own
      {hide_, show_},
      {autowrapOff_, autowrapOn_},
      {metaKeys_, metaKeysBack_},
      // Setting the region homes the cursor; it is saved around it so that
      // the query after a command finds the cursor where the command left it.
      {saveCursor_ + viewRegion() + restoreCursor_, saveCursor_ + fullRegion() + restoreCursor_},
  };
}

std::string Terminal::runModeBytes() const {
  std::string bytes;
  for (const ModePair& mode : runModePairs()) bytes += mode.enter;
  return bytes;
}

std::string Terminal::leaveModeBytes() const {
  const std::vector<ModePair> modes = runModePairs();
  std::string bytes;
  for (auto mode = modes.rbegin(); mode != modes.rend(); ++mode) bytes += mode->leave;
  return bytes;
}

void Terminal::prepareSignalReset() {
  auto r = std::make_unique<SignalReset>();
  r->outFd = out_;
  r->inFd = in_;
  r->haveModes = haveSavedModes_;
  r->modes = savedModes_;
  r->runModes = runModes();
  if (out_ >= 0) {
    r->reset = leaveModeBytes();
    r->resume = runModeBytes();
  }
  signalReset_ = r.get();
  keepPublished(std::move(r));
}

void Terminal::restoreFromSignal() noexcept {
  const SignalReset* r = g_signalReset.load();
  if (r == nullptr) return;
  // A reply on its way is read before the modes go back, in which it would
  // wait for a line end; whatever came before it goes with it.
  const Millis dueBy = g_replyDueBy.load();
  if (dueBy != 0 && r->inFd >= 0) {
    // The reply ends in the first R after an ESC: a typed R does not end it.
    bool afterEscape = false;
    for (bool replied = false; !replied;) {
      pollfd p{r->inFd, POLLIN, 0};
      const Millis left = dueBy - now();
      if (left < 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN)) break;
      char bytes[64];
      const ssize_t n = ::read(r->inFd, bytes, sizeof bytes);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == '\x1b') afterEscape = true;
        if (afterEscape && bytes[i] == 'R') replied = true;
      }
    }
  }
  // Modes first: once the cursor shows again, the terminal is the user's.
  if (r->inFd >= 0 && r->haveModes) tcsetattr(r->inFd, TCSANOW, &r->modes);
  if (r->outFd >= 0) writeWhole(r->outFd, r->reset.data(), r->reset.size());
  g_signalResets = g_signalResets + 1;
}

void Terminal::resumeFromSignal() noexcept {
  const SignalReset* r = g_signalReset.load();
  if (r == nullptr || !g_inRunModes) return;  // a command has the terminal
  if (r->inFd >= 0 && r->haveModes) tcsetattr(r->inFd, TCSANOW, &r->runModes);
  // The region set here is the one for the size at start; the repaint that
  // follows sets the one for the window as it is now.
  if (r->outFd >= 0) writeWhole(r->outFd, r->resume.data(), r->resume.size());
  g_repaintWanted = 1;
}

void Terminal::windowChangedFromSignal() noexcept { g_repaintWanted = 1; }

bool Terminal::repaintWanted() noexcept { return g_repaintWanted != 0; }

void Terminal::enterRunModes(bool afterCommand) {
  if (in_ >= 0 && haveSavedModes_) {
    const termios raw = runModes();
    // TCSANOW: keys typed before the question must still answer it.
    tcsetattr(in_, TCSANOW, &raw);
  }
  g_inRunModes = 1;
  if (out_ < 0) return;
  // A command in the foreground took the resizes with it: the size is read
  // here, and no repaint is owed, as what stands on the screen is the
  // command's. Cleared first, so that a resize from now on asks again.
  g_repaintWanted = 0;
  readWindow();
  if (afterCommand) {
    // The exit from the alternate screen may restore a saved cursor: one
    // saved just before makes that a no-op on the main screen, so a command
    // that never left it keeps the cursor where it ended. Where it is
    // afterwards is asked next.
    if (!exitAlternate_.empty()) emit(saveCursor_ + exitAlternate_);
    emit(keypadLocal_);
  }
  emit(runModeBytes());
  cursorRow_ = 0;  // unknown until placed
  attribute_ = -1;
  flush();
}

void Terminal::readWindow() {
  winsize ws{};
  if (out_ < 0 || ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
  window_ = cappedConsoleSize(ws.ws_col, ws.ws_row);
}

int Terminal::shownRows() const { return std::min(size_.rows, window_.rows); }

int Terminal::shownColumns() const { return std::min(size_.columns, window_.columns); }

void Terminal::repaint(const ScreenModel& model) {
  if (out_ < 0) return;
  // Before the size is read: a resize from here on asks for another.
  g_repaintWanted = 0;
  forgetStateAfterSignal();
  readWindow();
  cursorRow_ = 0;
  attribute_ = -1;
  emit(viewRegion());  // homes the cursor
  // Row by row rather than the whole display at once, which some terminals
  // push into their scrollback: a resize must not leave copies there.
  setAttribute(model.fillAttribute());
  for (int row = 1; row <= window_.rows; ++row) {
    moveTo(row, 1);
    emit(eraseToEnd_);
  }
  for (int row = 1; row <= shownRows(); ++row) paintRow(model, row, erasePaints_);
}

void Terminal::paintRow(const ScreenModel& model, int row, bool skipErased) {
  const std::uint8_t erased = model.fillAttribute();
  for (int column = 1; column <= shownColumns(); ++column) {
    const std::uint8_t byte = model.cellByte(row, column);
    const std::uint8_t attribute = model.cellAttribute(row, column);
    if (skipErased && byte == ' ' && attribute == erased) continue;
    putCell(row, column, byte, attribute);
  }
}

void Terminal::leaveRunModes(int row, int column) {
  // Before the first byte: a continue that came once they were written
  // would put the run's modes back for good.
  g_inRunModes = 0;
  if (out_ >= 0) {
    emit(leaveModeBytes());
    attribute_ = -1;
    cursorRow_ = 0;
    if (row > 0) moveTo(row, std::min(column, size_.columns));
    flush();
  }
  if (in_ >= 0 && haveSavedModes_) tcsetattr(in_, TCSADRAIN, &savedModes_);
}

void Terminal::forgetStateAfterSignal() {
  const int resets = g_signalResets;
  if (resets == resetsSeen_) return;
  resetsSeen_ = resets;
  cursorRow_ = 0;
  attribute_ = -1;
}

void Terminal::moveTo(int row, int column) {
  // Kept inside the window, where the terminal keeps the cursor anyway, so
  // that the position followed is the one the terminal has.
  row = std::min(row, window_.rows);
  column = std::min(column, window_.columns);
  if (row == cursorRow_ && column == cursorColumn_) return;
  emit(format(cup_, row - 1, column - 1));
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Terminal::placeCursor(int row, int column) {
  if (out_ < 0) return;
  forgetStateAfterSignal();
  moveTo(row, std::min(column, size_.columns));
}

void Terminal::setAttribute(std::uint8_t attribute) {
  if (attribute == attribute_) return;
  const int fg = attribute & 15;
  const int bg = (attribute >> 4) & 7;
  std::string sgr = reset_;
  if (colours_ >= 16) {
    sgr += format(setaf_, ansiColour(fg));
  } else {
    // Eight colours: the bright half shows as bold.
    sgr += format(setaf_, ansiColour(fg) & 7);
    if (fg & 8) sgr += bold_;
  }
  sgr += format(setab_, ansiColour(bg) & 7);
  if (attribute & 128) sgr += blink_;
  emit(sgr);
  attribute_ = attribute;
}

void Terminal::putCell(int row, int column, std::uint8_t byte, std::uint8_t attribute) {
  // A cell outside a window made smaller is not shown: the terminal would
  // put it on the window's edge.
  if (out_ < 0 || row > window_.rows || column > window_.columns) return;
  forgetStateAfterSignal();
  setAttribute(attribute);
  moveTo(row, column);
  emit(glyphs().glyph(byte));
  // With autowrap off the cursor stays on the last column.
  if (column < window_.columns) ++cursorColumn_;
}

void Terminal::scrollView(std::uint8_t fill) {
  if (out_ < 0) return;
  forgetStateAfterSignal();
  if (window_.rows >= size_.rows) {
    const int bottom = size_.rows - 1;
    moveTo(bottom, 1);
    emit("\n");  // at the region's bottom margin: scrolls rows 1 to H-1 only
    cursorRow_ = 0;
    clearRows(bottom, bottom, fill);
    return;
  }
  // The window ends inside the view and scrolls whole; its last row shows
  // what the model brought up from below it, or the new blank row.
  moveTo(window_.rows, 1);
  emit("\n");
  cursorRow_ = 0;
  if (model_ != nullptr) {
    paintRow(*model_, window_.rows, false);
  } else {
    clearRows(window_.rows, window_.rows, fill);
  }
}

void Terminal::clearRows(int first, int last, std::uint8_t fill) {
  if (out_ < 0) return;
  forgetStateAfterSignal();
  // A clear down to row H takes the rows of a taller window with it, where
  // a command may have written; rows below a shorter one are not shown.
  last = last >= size_.rows ? window_.rows : std::min(last, window_.rows);
  setAttribute(fill);
  if (!eraseLine_.empty()) {
    for (int row = first; row <= last; ++row) {
      moveTo(row, 1);
      emit(eraseLine_);
    }
    return;
  }
  const int width = shownColumns();
  const std::string blanks(static_cast<std::size_t>(width), ' ');
  for (int row = first; row <= last; ++row) {
    moveTo(row, 1);
    if (row <= size_.rows) {
      emit(blanks);
      cursorColumn_ = width < window_.columns ? width + 1 : width;
    }
    // Beyond the model the terminal's own erase will do.
    if (row > size_.rows || window_.columns > size_.columns) emit(eraseToEnd_);
  }
}

void Terminal::bell() {
  if (out_ >= 0) emit(bell_);
}

void Terminal::flush() {
  if (out_ >= 0) writeWhole(out_, pending_.data(), pending_.size());
  pending_.clear();
}

void Terminal::yieldToPlainText() {
  // What was built is on the screen as far as the logic knows: it goes
  // first. A report written straight to the terminal wraps like any other
  // text.
  if (out_ >= 0) emit(autowrapOn_);
  flush();
  cursorRow_ = 0;
  attribute_ = -1;
}

int Terminal::readInput(KeyDecoder& decoder, bool wait, const sigset_t* waitMask) {
  if (in_ < 0) return 0;
  timespec timeout{0, 0};
  bool forever = false;
  if (wait) {
    const auto deadline = decoder.deadline();
    forever = !deadline;
    if (deadline) {
      const Millis left = std::max<Millis>(0, *deadline - now()) + 1;
      timeout = {static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    }
  }
  pollfd p{in_, POLLIN, 0};
  // A signal that the mask lets through ends the wait (EINTR): it may want
  // a repaint.
  const int ready = ::ppoll(&p, 1, forever ? nullptr : &timeout, waitMask);
  int got = 0;
  if (ready > 0 && (p.revents & POLLIN)) {
    std::uint8_t bytes[256];
    const ssize_t n = ::read(in_, bytes, sizeof bytes);
    const int readError = n < 0 ? errno : 0;
    const Millis at = now();
    for (ssize_t i = 0; i < n; ++i) decoder.feed(bytes[i], at);
    // A terminal left non-blocking may have nothing after all: that is no
    // hang-up, the key still comes.
    const bool transient =
        readError == EINTR || readError == EAGAIN || readError == EWOULDBLOCK;
    if (n == 0 || (n < 0 && !transient)) inputGone_ = true;
    got = n > 0 ? static_cast<int>(n) : 0;
  } else if (ready > 0) {
    // Hang-up or error: nothing more will ever come.
    inputGone_ = true;
  }
  decoder.tick(now());
  return got;
}

void Terminal::discardInput(KeyDecoder& decoder) {
  if (in_ >= 0) tcflush(in_, TCIFLUSH);
  decoder.discardKeys();
}

const LocaleGlyphs& Terminal::glyphs() {
  if (glyphs_ == nullptr) glyphs_ = &localeGlyphs();
  return *glyphs_;
}

std::optional<CursorReport> Terminal::queryCursor(KeyDecoder& decoder) {
  if (out_ < 0 || in_ < 0) return std::nullopt;
  while (decoder.nextCursorReport()) {
  }
  askCursor();
  return awaitCursorReport(decoder);
}

bool Terminal::askCursor() {
  if (out_ < 0 || in_ < 0) return false;
  emit("\x1b[6n");
  flush();
  askedAt_ = now();
  g_replyDueBy.store(askedAt_ + 1000);
  return true;
}

std::optional<CursorReport> Terminal::awaitCursorReport(KeyDecoder& decoder) {
  if (out_ < 0 || in_ < 0) return std::nullopt;
  // The reply is the run's to read from here, or gone.
  struct Awaited {
    ~Awaited() { g_replyDueBy.store(0); }
  } awaited;
  // A second from the question, whatever was done meanwhile.
  const Millis giveUp = askedAt_ + 1000;
  while (now() < giveUp) {
    if (auto report = decoder.nextCursorReport()) return report;
    pollfd p{in_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<Millis>(0, giveUp - now())));
    if (ready < 0 && errno == EINTR) continue;  // a resize or a continue meanwhile
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    readInput(decoder, false);
    // A keyboard that hung up answers every poll at once: no reply comes.
    if (inputGone_) break;
  }
  return decoder.nextCursorReport();
}

}  // namespace talvik
