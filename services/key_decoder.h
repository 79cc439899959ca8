// Turns the bytes a terminal sends into the PC keyboard's key results: one
// character for a key with a character code, code 0 and the scan code for one
// without. Fed one byte at a time with the time it arrived, so a sequence
// split across reads still decodes and a lone Escape is told from the start
// of a sequence by time alone. Every sequence is consumed whole: none of its
// bytes ever comes out as a key of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/text.h"

namespace talvik {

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
  static constexpr Millis kEscapeTimeout = 50;

  /// `terminalKeys` adds the terminal's own key strings to the built-in
  /// xterm, VT and Linux console forms. With `utf8`, multi-byte characters
  /// become their code page 437 byte (or nothing when there is none).
  explicit KeyDecoder(std::vector<KeyString> terminalKeys = {}, bool utf8 = true);

  void feed(std::uint8_t byte, Millis now);
  /// Lets time pass: a lone Escape older than the timeout becomes key 27.
  void tick(Millis now);
  /// When tick() should next be called, if a partial sequence is pending.
  std::optional<Millis> deadline() const;

  /// The oldest decoded key, if any.
  std::optional<Text> nextKey();
  /// The oldest cursor position report, if any (reports never become keys).
  std::optional<CursorReport> nextCursorReport();
  /// Drops every decoded key and any partial sequence (type-ahead discard).
  void discardKeys();

 private:
  // implementation's own members
  std::vector<KeyString> terminalKeys_;
  bool utf8_;
  std::string pending_;
  Millis pendingSince_ = 0;
  std::deque<Text> keys_;
  std::deque<CursorReport> reports_;
};

}  // namespace talvik
