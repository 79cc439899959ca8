// The console on the Windows console: the screen model's cells go to the
// console's window as they are, glyph and attribute byte, with one
// WriteConsoleOutputW for all that changed since the last wait; keys come
// from the console's input records as PC key results.
#include "services/console/console_backend.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/console/key_decoder.h"
#include "services/console/windows_keys.h"
#include "core/cp437.h"

namespace talvik {
namespace {

// Older consoles refuse a transfer of more than 64 KiB of cells at once.
constexpr int kCellsPerCall = 64 * 1024 / static_cast<int>(sizeof(CHAR_INFO)) - 1;

wchar_t glyphOf(std::uint8_t byte) { return static_cast<wchar_t>(cp437ToUnicode(byte)); }

// The console's window as the model's screen: a copy of its cells, the
// changed part of which goes out at each flush.
class ConsoleScreen : public ScreenSink {
 public:
  ConsoleScreen(HANDLE out, COORD origin, int width, int height)
      : out_(out), width_(width), height_(height),
        cells_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    forgetChanges();
    reload(origin);
  }

  /// What the window at `origin` shows now (after a command, say): it stays
  /// where the model does not write.
  void reload(COORD origin) {
    origin_ = origin;
    for (int top = 1; top <= height_; top += bandRows()) {
      const int bottom = std::min(height_, top + bandRows() - 1);
      SMALL_RECT region = area(top, 1, bottom, width_);
      if (!ReadConsoleOutputW(out_, cells_.data(), size(), COORD{0, static_cast<SHORT>(top - 1)},
                              &region)) {
        std::fill(cells_.begin() + (top - 1) * width_, cells_.begin() + bottom * width_, blank(7));
      }
    }
  }

  void putCell(int row, int column, std::uint8_t byte, std::uint8_t attribute) override {
    if (row < 1 || row > height_ || column < 1 || column > width_) return;
    CHAR_INFO& c = at(row, column);
    c.Char.UnicodeChar = glyphOf(byte);
    c.Attributes = attribute;
    changed(row, column, row, column);
  }

  void scrollView(std::uint8_t fill) override {
    const int bottom = height_ - 1;
    if (bottom < 1) return;
    auto first = cells_.begin();
    std::move(first + width_, first + bottom * width_, first);
    std::fill(first + (bottom - 1) * width_, first + bottom * width_, blank(fill));
    changed(1, 1, bottom, width_);
  }

  void clearRows(int first, int last, std::uint8_t fill) override {
    first = std::max(first, 1);
    last = std::min(last, height_);
    if (first > last) return;
    std::fill(cells_.begin() + (first - 1) * width_, cells_.begin() + last * width_, blank(fill));
    changed(first, 1, last, width_);
  }

  void bell() override { bell_ = true; }

  /// Everything changed since the last flush, in one write; then the cursor.
  void flush(int row, int column) {
    if (top_ <= bottom_) {
      // One write for a screen of the usual sizes; a huge window in bands
      // the console takes in one call each.
      const int rows = std::max(1, kCellsPerCall / (right_ - left_ + 1));
      for (int top = top_; top <= bottom_; top += rows) {
        SMALL_RECT region = area(top, left_, std::min(bottom_, top + rows - 1), right_);
        WriteConsoleOutputW(out_, cells_.data(), size(),
                            COORD{static_cast<SHORT>(left_ - 1), static_cast<SHORT>(top - 1)},
                            &region);
      }
      forgetChanges();
    }
    placeCursor(row, column);
    if (bell_) {
      bell_ = false;
      MessageBeep(MB_OK);
    }
  }

  /// Row 1..H, column 1..W+1 (past the last column: on the last one).
  void placeCursor(int row, int column) {
    row = std::clamp(row, 1, height_);
    column = std::clamp(column, 1, width_);
    SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(origin_.X + column - 1),
                                         static_cast<SHORT>(origin_.Y + row - 1)});
  }

 private:
  static CHAR_INFO blank(std::uint8_t attribute) {
    CHAR_INFO c{};
    c.Char.UnicodeChar = L' ';
    c.Attributes = attribute;
    return c;
  }
  CHAR_INFO& at(int row, int column) {
    return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width_) +
                  static_cast<std::size_t>(column - 1)];
  }
  int bandRows() const { return std::max(1, kCellsPerCall / width_); }
  COORD size() const { return COORD{static_cast<SHORT>(width_), static_cast<SHORT>(height_)}; }
  SMALL_RECT area(int top, int left, int bottom, int right) const {
    return SMALL_RECT{static_cast<SHORT>(origin_.X + left - 1), static_cast<SHORT>(origin_.Y + top - 1),
                      static_cast<SHORT>(origin_.X + right - 1),
                      static_cast<SHORT>(origin_.Y + bottom - 1)};
  }
  void forgetChanges() {
    top_ = height_ + 1;
    left_ = width_ + 1;
    bottom_ = 0;
    right_ = 0;
  }
  void changed(int top, int left, int bottom, int right) {
    top_ = std::min(top_, top);
    left_ = std::min(left_, left);
    bottom_ = std::max(bottom_, bottom);
    right_ = std::max(right_, right);
  }

  HANDLE out_;
  COORD origin_;  // the window's top left cell in the console's buffer
  int width_;
  int height_;
  std::vector<CHAR_INFO> cells_;
  int top_, left_, bottom_, right_;  // what changed since the flush; none: top_ > bottom_
  bool bell_ = false;
};

// A console fed by a terminal (wine's) passes a control sequence it does
// not know on as Alt+[ or Alt+O and the sequence's other bytes as keys of
// their own; a mouse report as well. Those bytes are no keys: the sequence
// is dropped whole, as on a terminal. Its bytes come in one burst, which
// the console may still hand over in more than one batch of records: a
// sequence goes on while its records come within a terminal's escape
// timeout of each other, so a key typed after an Alt+[ or Alt+O of its own
// (which no question takes anyway) and a pause still counts.
class UndecodedSequence {
 public:
  /// Whether the key press typing `ch` (with Alt held or not), read at
  /// `now` (milliseconds), is part of such a sequence.
  bool takes(wchar_t ch, bool alt, ULONGLONG now) {
    if (now - lastAt_ >= static_cast<ULONGLONG>(KeyDecoder::kEscapeTimeout)) state_ = State::None;
    lastAt_ = now;
    switch (state_) {
      case State::None:
        if (alt && (ch == L'[' || ch == L'O')) {
          state_ = ch == L'[' ? State::Csi : State::Ss3;
          parameters_ = false;
          return true;
        }
        return false;
      case State::Csi:
        if (ch >= 0x20 && ch <= 0x3F) {  // parameters, intermediates
          parameters_ = parameters_ || ch >= 0x30;
          return true;
        }
        if (ch >= 0x40 && ch <= 0x7E) {
          // ESC [ M alone is a mouse report: three bytes follow.
          mouseBytes_ = ch == L'M' && !parameters_ ? 3 : 0;
          state_ = mouseBytes_ > 0 ? State::Mouse : State::None;
          return true;
        }
        break;
      case State::Ss3:
        if (ch >= 0x20 && ch <= 0x7E) {
          state_ = State::None;
          return true;
        }
        break;
      case State::Mouse:
        if (--mouseBytes_ == 0) state_ = State::None;
        return true;
    }
    state_ = State::None;  // no sequence after all: a key of its own
    return false;
  }

 private:
  enum class State { None, Csi, Ss3, Mouse };
  State state_ = State::None;
  bool parameters_ = false;
  int mouseBytes_ = 0;
  ULONGLONG lastAt_ = 0;
};

// The console as the run found it, put back on every way out.
struct FoundConsole {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  bool haveInput = false;
  DWORD inputMode = 0;
  bool haveOutput = false;
  DWORD outputMode = 0;
  WORD attributes = 7;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
  bool haveTitle = false;
  wchar_t title[1024] = {};
};

// Read by the control handler's thread too: set once before it can run.
FoundConsole g_found;

// The modes found; the cursor as found.
void leaveRunModes() {
  if (g_found.haveInput) SetConsoleMode(g_found.in, g_found.inputMode);
  if (g_found.haveOutput) {
    SetConsoleMode(g_found.out, g_found.outputMode);
    SetConsoleTextAttribute(g_found.out, g_found.attributes);
    SetConsoleCursorInfo(g_found.out, &g_found.cursor);
  }
  if (g_found.haveTitle) SetConsoleTitleW(g_found.title);
}

static_assert(vk::F1 == VK_F1 && vk::F12 == VK_F12 && vk::Home == VK_HOME &&
              vk::Delete == VK_DELETE && vk::Menu == VK_MENU && vk::NumLock == VK_NUMLOCK &&
              vk::Apps == VK_APPS && vk::Tab == VK_TAB);

// A key pressed, as the PC's keyboard services give it.
Text keyResult(const KEY_EVENT_RECORD& key) {
  const DWORD state = key.dwControlKeyState;
  ConsoleKeyPress press;
  press.virtualKey = key.wVirtualKeyCode;
  press.character = static_cast<char16_t>(key.uChar.UnicodeChar);
  const UINT plain = MapVirtualKeyW(key.wVirtualKeyCode, MAPVK_VK_TO_CHAR) & 0x7FFF;
  if (plain >= 0x20 && plain < 0x80) {
    // Letters map to their capital; Alt ignores the case anyway.
    press.plainCharacter = static_cast<std::uint8_t>(plain);
  }
  press.shift = (state & SHIFT_PRESSED) != 0;
  press.ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  press.alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  return consoleKeyResult(press);
}

class WindowsConsole : public ConsoleBackend {
 public:
  WindowsConsole(HANDLE out, HANDLE in, const CONSOLE_SCREEN_BUFFER_INFO& info, ConsoleSize size)
      : out_(out), in_(in), startCursor_(info.dwCursorPosition), size_(size) {
    if (g_found.haveOutput) {
      screen_ = std::make_unique<ConsoleScreen>(out_, COORD{info.srWindow.Left, info.srWindow.Top},
                                                size.columns, size.rows);
      origin_ = COORD{info.srWindow.Left, info.srWindow.Top};
    }
    enterRunModes();
  }

  ScreenSink* sink() override { return screen_.get(); }

  std::optional<CursorReport> startShowing(const ScreenModel& model) override {
    model_ = &model;
    // The run goes on from where the cursor stands; one on the last row
    // starts on the bottom row of the view.
    const int row = std::clamp(startCursor_.Y - origin_.Y + 1, 1, size_.rows - 1);
    const int column = std::clamp(startCursor_.X - origin_.X + 1, 1, size_.columns);
    screen_->placeCursor(row, column);
    return CursorReport{row, column};
  }

  // The cursor goes where the print position is at the next flush.
  void printPositionMoved(int, int) override {}

  void flush() override {
    if (screen_ && !abandoned_) screen_->flush(model_->row(), model_->column());
  }

  void yieldToPlainText() override {
    flush();
    abandoned_ = true;
    // The report is text written at the cursor, in the colours found.
    if (g_found.haveOutput) {
      SetConsoleMode(g_found.out, g_found.outputMode | ENABLE_PROCESSED_OUTPUT);
      SetConsoleTextAttribute(g_found.out, g_found.attributes);
    }
  }

  void leaveModes(std::optional<CursorReport> at) override {
    flush();  // the screen as it should stay under a command or the prompt
    leaveRunModes();
    if (screen_ && at) screen_->placeCursor(at->row, at->column);
  }

  std::optional<CursorReport> resumeAfterCommand() override {
    enterRunModes();
    if (!screen_) return std::nullopt;
    // The command may have written anything anywhere: the console's cells
    // are what the screen now is, and its cursor the print position.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info)) return std::nullopt;
    const COORD origin{info.srWindow.Left, info.srWindow.Top};
    screen_->reload(origin);
    const CursorReport at{info.dwCursorPosition.Y - origin.Y + 1,
                          info.dwCursorPosition.X - origin.X + 1};
    screen_->placeCursor(at.row, at.column);
    return at;
  }

  // Redirected input is read as it comes: the console keeps its own cells.
  void awaitRedirectedInput() override {}

  std::optional<Text> nextKey() override {
    if (typedKeys_.empty()) {
      readable_ = takeConsoleInput();
      if (typedKeys_.empty()) return std::nullopt;
    }
    Text key = std::move(typedKeys_.front());
    typedKeys_.pop_front();
    return key;
  }

  bool inputGone() const override { return !readable_; }

  void awaitKey() override {
    // Any input record ends the wait; the caller's next poll reads it.
    if (typedKeys_.empty()) WaitForSingleObject(in_, INFINITE);
  }

  void waitAnyKey() override {
    FlushConsoleInputBuffer(in_);
    typedKeys_.clear();
    for (;;) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!ReadConsoleInputW(in_, &record, 1, &got)) return;
      if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          !isModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
        return;
      }
    }
  }

 private:
  // The run's modes: every key as a key (Ctrl-C too), no echo, no line
  // editing, no mouse or window events; the cursor hidden.
  void enterRunModes() {
    if (g_found.haveInput) {
      SetConsoleMode(in_, g_found.inputMode & ~static_cast<DWORD>(
                                                  ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                  ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                                                  ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT));
    }
    if (screen_) {
      CONSOLE_CURSOR_INFO hidden = g_found.cursor;
      hidden.bVisible = FALSE;
      SetConsoleCursorInfo(out_, &hidden);
    }
  }

  // Takes in the input records waiting, without blocking; key presses
  // become key results, a held key's repeats each one more. False when the
  // console's input cannot be read any more (the console went away).
  bool takeConsoleInput() {
    for (;;) {
      DWORD waiting = 0;
      if (!GetNumberOfConsoleInputEvents(in_, &waiting)) return false;
      if (waiting == 0) return true;
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!ReadConsoleInputW(in_, &record, 1, &got)) return false;
      if (got == 0) return true;
      if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& press = record.Event.KeyEvent;
      if (isModifierKey(press.wVirtualKeyCode)) continue;
      const bool alt = (press.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
      if (sequence_.takes(press.uChar.UnicodeChar, alt, GetTickCount64())) continue;
      const Text key = keyResult(press);
      if (key.empty()) continue;
      const WORD repeats = std::max<WORD>(press.wRepeatCount, 1);
      for (WORD i = 0; i < repeats; ++i) typedKeys_.push_back(key);
    }
  }

  HANDLE out_;
  HANDLE in_;
  COORD startCursor_;
  COORD origin_{0, 0};  // the window's top left cell in the console's buffer
  ConsoleSize size_;
  std::unique_ptr<ConsoleScreen> screen_;
  const ScreenModel* model_ = nullptr;
  std::deque<Text> typedKeys_;  // a key held down repeats
  UndecodedSequence sequence_;  // kept from batch to batch: one may be split
  bool readable_ = true;
  bool abandoned_ = false;
};

}  // namespace

HostConsole openHostConsole() {
  HostConsole host;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  host.screen = GetConsoleScreenBufferInfo(out, &info) != 0;
  DWORD mode = 0;
  host.keyboard = GetConsoleMode(in, &mode) != 0;
  if (host.screen) {
    host.size = cappedConsoleSize(std::max(info.srWindow.Right - info.srWindow.Left + 1, 1),
                                  std::max(info.srWindow.Bottom - info.srWindow.Top + 1, 2));
  }
  if (host.keyboard) {
    g_found.haveInput = true;
    g_found.inputMode = mode;
    g_found.in = in;
  }
  if (host.screen) {
    g_found.haveOutput = true;
    GetConsoleMode(out, &g_found.outputMode);
    g_found.attributes = info.wAttributes;
    GetConsoleCursorInfo(out, &g_found.cursor);
    g_found.haveTitle = GetConsoleTitleW(g_found.title, ARRAYSIZE(g_found.title)) > 0;
    g_found.out = out;
  }
  host.lines = std::make_unique<RedirectedOutput>(host.size.columns);
  if (host.screen || host.keyboard) {
    host.backend = std::make_unique<WindowsConsole>(out, in, info, host.size);
  }
  return host;
}

// From the console's control handler, on a thread of its own: only what
// was set before it could run.
void restoreHostConsoleFromSignal() noexcept { leaveRunModes(); }

// No stops and no resize signals on the Windows console: its cells are kept
// by the console itself.
void resumeHostConsoleFromSignal() noexcept {}
void resizeHostConsoleFromSignal() noexcept {}

}  // namespace talvik
