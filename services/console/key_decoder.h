// Turns the bytes a terminal sends into the PC keyboard's key results: one
// character for a key with a character code, code 0 and the scan code for one
// without. Fed one byte at a time with the time it arrived, so a sequence
// split across reads still decodes and a lone Escape is told from the start
// of a sequence by time alone. Every sequence is consumed whole: none of its
// bytes ever comes out as a key of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace talvik {

class LocaleGlyphs;

/// Milliseconds on any monotonic clock.
using Millis = std::int64_t;

/// A terminal's own string for a key (from its terminfo entry), with the key
/// result it stands for, e.g. {"\x1bOP", "\0;"} for F1.
struct KeyString {
  std::string sequence;
  Text key;
};

/// A cursor position report (ESC [ row ; column R) seen in the input.
struct CursorReport {
  int row;
  int column;
};

class KeyDecoder {
 public:
  /// How long an Escape waits for the rest of a sequence.
  static constexpr Millis kEscapeTimeout = 100;

  /// `terminalKeys` adds the terminal's own key strings to the built-in
  /// xterm, VT and Linux console forms. With `utf8`, multi-byte characters
  /// become their code page 437 byte (or nothing when there is none).
  explicit KeyDecoder(std::vector<KeyString> terminalKeys = {}, bool utf8 = true);
  /// Characters typed in the set of `typedIn`, UTF-8 or another, become
  /// their code page 437 byte, or nothing when there is none; every byte of
  /// a character is taken with it. `typedIn` must outlive the decoder.
  KeyDecoder(std::vector<KeyString> terminalKeys, const LocaleGlyphs& typedIn);

  /// Takes one byte that arrived at `now`. A pause of kEscapeTimeout after
  /// any byte of a sequence ends it: a lone ESC is Escape (27); ESC and one
  /// more byte are Alt with that byte's key (so ESC O and ESC [ are Alt+O
  /// and Alt+[ too); anything longer is dropped whole. ESC ESC gives 27 and
  /// the second ESC starts afresh. Mouse reports, in the plain, UTF-8, SGR
  /// and urxvt forms, give nothing; one whose bytes could still go on in
  /// the UTF-8 form ends with the burst it came in, and a key typed within
  /// the timeout of it may go with it. Byte 0 gives 0 and 3, as Ctrl+@ does
  /// on the PC; 127 gives Backspace (8). Once 4096 keys wait, new ones are
  /// lost.
  void feed(std::uint8_t byte, Millis now);
  /// Lets time pass: a lone Escape older than the timeout becomes key 27,
  /// and an unfinished sequence is resolved as feed() tells.
  void tick(Millis now);
  /// When tick() should next be called, if a partial sequence is pending.
  std::optional<Millis> deadline() const;

  /// The oldest decoded key, if any.
  std::optional<Text> nextKey();
  /// The oldest cursor position report, if any (reports never become keys).
  std::optional<CursorReport> nextCursorReport();
  /// Drops every decoded key and any partial sequence (type-ahead discard).
  /// A partial sequence still runs to its end so that its tail never
  /// becomes keys; it yields no key, but a cursor report still counts.
  /// Waiting cursor reports are kept.
  void discardKeys();

 private:
  // Beyond these, new keys and reports are dropped, as a full type-ahead
  // buffer drops them; nothing else in the decoder grows with its input.
  static constexpr std::size_t kMaxKeys = 4096;
  static constexpr std::size_t kMaxReports = 64;

  enum class Mode {
    Sequence,      // pending_ holds the start of a unit (or nothing)
    String,        // inside an OSC, DCS, APC or PM string
    StringEscape,  // an ESC inside such a string: ESC \ ends it
    Overlong,      // a control sequence too long to keep: up to its end
  };

  void accept(std::uint8_t byte);
  void decodePending(bool expired);
  // Out of line, so that a byte of a sequence, the common case, is put to
  // none of their tests.
  [[gnu::noinline]] void acceptInString(std::uint8_t byte);
  [[gnu::noinline]] void acceptAfterStringEscape(std::uint8_t byte);
  [[gnu::noinline]] void acceptInOverlong(std::uint8_t byte);
  void expire();
  void endUnit();
  bool busy() const;
  // A key as the queue keeps it, without a string of its own: one or two
  // bytes, or the key of the terminal string at `terminal`.
  struct QueuedKey {
    std::int32_t terminal;  // -1: the bytes
    std::uint8_t length;
    char bytes[2];
  };
  // First in, first out, in storage that is kept and only ever doubles, so
  // that a steady flow allocates nothing. Its room is a power of two.
  template <typename T>
  class Queue {
   public:
    explicit Queue(std::size_t room) : items_(room) {}
    std::size_t size() const { return count_; }
    void push(const T& item) {
      if (count_ == items_.size()) grow();
      items_[(head_ + count_) & (items_.size() - 1)] = item;
      ++count_;
    }
    T pop() {
      const T item = items_[head_];
      head_ = (head_ + 1) & (items_.size() - 1);
      --count_;
      return item;
    }
    void clear() { head_ = count_ = 0; }

   private:
    void grow() {
      std::vector<T> larger(2 * items_.size());
      const std::size_t mask = items_.size() - 1;
      for (std::size_t i = 0; i < count_; ++i) larger[i] = items_[(head_ + i) & mask];
      items_.swap(larger);
      head_ = 0;
    }
    std::vector<T> items_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
  };

  void emitKey(const QueuedKey& key);
  void emitReport(CursorReport report);

  // The terminal's strings as a tree of their bytes, so that one walk along
  // the pending bytes finds every string they start with or that starts
  // with them.
  struct KeyNode {
    std::uint32_t firstChild = 0;   // 0: none (the root is nobody's child)
    std::uint32_t nextSibling = 0;  // 0: none
    std::int32_t key = -1;          // the first string that ends here, or -1
    std::uint8_t byte = 0;
  };
  // The longest string the pending bytes start with, and whether a longer
  // one could still come.
  struct TerminalMatch {
    std::int32_t longest = -1;  // its index, or -1
    bool canGrow = false;
  };

  // Byte values, each told by one shift and one test.
  class ByteSet {
   public:
    void add(std::uint8_t byte) { words_[byte >> 6] |= std::uint64_t{1} << (byte & 63); }
    bool has(std::uint8_t byte) const { return ((words_[byte >> 6] >> (byte & 63)) & 1) != 0; }

   private:
    std::uint64_t words_[4] = {};
  };

  // The terminal's strings with their tree, made once and shared by the
  // copies of a decoder: they never change.
  struct KeyTables {
    std::vector<KeyString> keys;
    std::vector<KeyNode> tree;  // [0] is the root
    ByteSet opening;            // the first bytes of the strings
  };

  static std::shared_ptr<const KeyTables> tablesFor(std::vector<KeyString> keys);
  static std::uint32_t child(const std::vector<KeyNode>& tree, std::uint32_t node,
                             std::uint8_t byte);
  TerminalMatch matchTerminal();
  void findLoneKeys();

  std::shared_ptr<const KeyTables> tables_;
  bool utf8_;
  const LocaleGlyphs* typedIn_ = nullptr;  // a set other than UTF-8
  // The bytes that are a key by themselves: no built-in form or string of
  // the terminal starts with them.
  ByteSet loneKeys_;
  Mode mode_ = Mode::Sequence;
  std::string pending_;  // bounded by the longest sequence kept whole
  // How far the pending bytes were looked at already, so that each byte is
  // looked at once as they grow; anything else they do starts it afresh.
  struct PendingLook {
    std::size_t scanned = 0;    // the body of an unfinished control sequence
    std::size_t walked = 0;     // down the tree of the terminal's strings
    std::uint32_t node = 0;     // where that walk stands
    std::int32_t longest = -1;  // the longest string met on the way
    bool stopped = false;       // no string goes on with the bytes walked
  };
  PendingLook look_;
  Millis lastByteAt_ = 0;
  // The unit in progress began before a discard: it yields no key.
  bool discarded_ = false;
  Queue<QueuedKey> keys_{16};
  Queue<CursorReport> reports_{4};
};

}  // namespace talvik
