#include "services/console/key_decoder.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/cp437.h"
#include "core/locale_glyphs.h"
#include "services/console/pc_keys.h"

namespace talvik {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

// A control sequence body longer than this is skipped, not kept.
constexpr std::size_t kMaxSequence = 64;

// A key result as decoding finds it: one character, code 0 and a scan code
// (as pcScanKey makes it), or the key of the terminal's string at
// `terminal`. It becomes a string only when it is taken.
struct KeyBytes {
  std::int32_t terminal = -1;
  std::uint8_t length = 0;
  char bytes[2] = {};
};

KeyBytes character(char c) { return {-1, 1, {c, '\0'}}; }
KeyBytes scanKey(std::uint8_t code) { return {-1, 2, {'\0', static_cast<char>(code)}}; }
KeyBytes terminalKey(std::int32_t at) { return {at, 0, {}}; }

// What the first unit of the pending bytes comes to.
struct Step {
  enum class Kind {
    Wait,      // may still go on: needs more bytes or the timeout
    Key,       // `length` bytes give `key`
    None,      // `length` bytes give nothing
    Report,    // `length` bytes are a cursor position report
    String,    // `length` bytes open a string that runs to its terminator
    Overlong,  // `length` bytes open a sequence too long to keep
  };
  Kind kind = Kind::Wait;
  std::size_t length = 0;
  KeyBytes key;
  CursorReport report{0, 0};
  // Waiting: the pending bytes up to here open a control sequence whose
  // body goes on, which the bytes that come after them cannot change.
  std::size_t scanned = 0;
};

Step waitStep() { return Step{}; }
Step keyStep(std::size_t length, KeyBytes key) { return Step{Step::Kind::Key, length, key}; }
Step noneStep(std::size_t length) { return Step{Step::Kind::None, length, {}}; }
Step reportStep(std::size_t length, CursorReport report) {
  return Step{Step::Kind::Report, length, {}, report};
}
Step pcKeyStep(std::size_t length, PcKey key, PcModifiers modifiers) {
  return keyStep(length, scanKey(pcScanCode(key, modifiers)));
}

bool isCancel(std::uint8_t b) { return b == 0x18 || b == 0x1A; }  // CAN, SUB
bool isFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool isBodyByte(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// A byte that cannot be inside a sequence ends it unfinished: the bytes
// before it are dropped and it is decoded afresh, except a cancel, which
// is swallowed with them.
Step abortAt(std::size_t index, std::uint8_t byte) {
  return noneStep(isCancel(byte) ? index + 1 : index);
}

// The pending bytes hold no complete unit yet.
Step unfinished(std::string_view bytes, bool expired) {
  if (expired) return noneStep(bytes.size());
  if (bytes.size() > kMaxSequence) return Step{Step::Kind::Overlong, bytes.size(), {}};
  return waitStep();
}

// As unfinished, for a control sequence whose bytes so far are all body.
Step unfinishedBody(std::string_view bytes, bool expired) {
  Step step = unfinished(bytes, expired);
  if (step.kind == Step::Kind::Wait) step.scanned = bytes.size();
  return step;
}

// Alt with a key: ESC and the key's character.
Step altStep(std::uint8_t b) {
  if (isCancel(b)) return noneStep(2);
  if (b == ' ') return keyStep(2, character(' '));  // the PC gives Alt+Space as a blank
  if (std::optional<std::uint8_t> code = pcAltScanCode(b)) return keyStep(2, scanKey(*code));
  if (b < 0x20) return noneStep(2);  // Ctrl+Alt+letter: no code on the PC
  return keyStep(1, character('\x1b'));  // no Alt key: a lone Escape
}

// Numeric parameters "n;n;..."; empty fields are 0. Nullopt when the text
// holds anything else.
std::optional<std::vector<int>> parseNumbers(std::string_view params) {
  std::vector<int> numbers;
  if (params.empty()) return numbers;
  numbers.push_back(0);
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 99999);
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

// An xterm modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8.
PcModifiers modifiersOf(int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  return PcModifiers{(bits & 1) != 0, (bits & 4) != 0, (bits & 10) != 0};
}

int parameterOr(const std::vector<int>& numbers, std::size_t index, int fallback) {
  return index < numbers.size() ? numbers[index] : fallback;
}

// The keys of CSI n ~; 25 to 34 are Shift+F3 to Shift+F10 on the Linux
// console and rxvt.
struct NumberedKey {
  int number;
  PcKey key;
  bool shifted;
};

constexpr NumberedKey kNumberedKeys[] = {
    {1, PcKey::Home, false},   {2, PcKey::Insert, false}, {3, PcKey::Delete, false},
    {4, PcKey::End, false},    {5, PcKey::PageUp, false}, {6, PcKey::PageDown, false},
    {7, PcKey::Home, false},   {8, PcKey::End, false},    {11, PcKey::F1, false},
    {12, PcKey::F2, false},    {13, PcKey::F3, false},    {14, PcKey::F4, false},
    {15, PcKey::F5, false},    {17, PcKey::F6, false},    {18, PcKey::F7, false},
    {19, PcKey::F8, false},    {20, PcKey::F9, false},    {21, PcKey::F10, false},
    {23, PcKey::F11, false},   {24, PcKey::F12, false},   {25, PcKey::F3, true},
    {26, PcKey::F4, true},     {28, PcKey::F5, true},     {29, PcKey::F6, true},
    {31, PcKey::F7, true},     {32, PcKey::F8, true},     {33, PcKey::F9, true},
    {34, PcKey::F10, true},
};

const NumberedKey* numberedKey(int number) {
  for (const NumberedKey& entry : kNumberedKeys) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

// rxvt ends a shifted editing key with '$', which is otherwise an
// intermediate byte: "CSI 7 $" is complete only for a key number.
bool isRxvtShiftedKey(std::string_view params) {
  std::optional<std::vector<int>> numbers = parseNumbers(params);
  return numbers && numbers->size() == 1 && numberedKey(numbers->front()) != nullptr;
}

// CSI n ~ (xterm, VT220, Linux), and rxvt's n ^ (Ctrl), n @ (Ctrl+Shift)
// and n $ (Shift).
Step numberedKeyStep(const std::vector<int>& numbers, std::uint8_t final) {
  const NumberedKey* entry = numberedKey(parameterOr(numbers, 0, 0));
  if (entry == nullptr) return noneStep(0);
  PcModifiers modifiers = modifiersOf(parameterOr(numbers, 1, 1));
  modifiers.shift = modifiers.shift || entry->shifted || final == '$' || final == '@';
  modifiers.ctrl = modifiers.ctrl || final == '^' || final == '@';
  return pcKeyStep(0, entry->key, modifiers);
}

// Cursor and function keys named by a final letter, in CSI and SS3 forms.
std::optional<PcKey> letterKey(std::uint8_t final) {
  switch (final) {
    case 'A': return PcKey::Up;
    case 'B': return PcKey::Down;
    case 'C': return PcKey::Right;
    case 'D': return PcKey::Left;
    case 'H': return PcKey::Home;
    case 'F': return PcKey::End;
    case 'P': return PcKey::F1;
    case 'Q': return PcKey::F2;
    case 'R': return PcKey::F3;
    case 'S': return PcKey::F4;
    default: return std::nullopt;
  }
}

// rxvt's arrows with a lower-case final: Shift in CSI form, Ctrl in SS3.
std::optional<PcKey> rxvtArrow(std::uint8_t final) {
  if (final < 'a' || final > 'd') return std::nullopt;
  return letterKey(static_cast<std::uint8_t>(final - 'a' + 'A'));
}

// The character of a key on the numeric keypad in application mode.
std::optional<char> keypadCharacter(std::uint8_t final) {
  if (final == 'M') return '\r';
  if (final == 'X') return '=';
  if (final >= 'j' && final <= 'y') return "*+,-./0123456789"[final - 'j'];
  return std::nullopt;
}

// DECXCPR (CSI ? row ; column ; page R) is a cursor report too.
Step privateCsiStep(std::string_view params, std::uint8_t final) {
  std::optional<std::vector<int>> numbers = parseNumbers(params.substr(1));
  if (params.front() == '?' && final == 'R' && numbers &&
      (numbers->size() == 2 || numbers->size() == 3)) {
    return reportStep(0, {(*numbers)[0], (*numbers)[1]});
  }
  return noneStep(0);
}

// A complete CSI sequence; the length is filled in by the caller. CSI r;c R
// is always a cursor report, though xterm sends Shift+F3 as CSI 1;2R: the
// console asks for reports and never needs Shift+F3.
Step interpretCsi(std::string_view body, std::uint8_t final) {
  std::size_t paramsEnd = 0;
  while (paramsEnd < body.size() && byteAt(body, paramsEnd) >= 0x30) ++paramsEnd;
  std::string_view params = body.substr(0, paramsEnd);
  if (paramsEnd != body.size()) return noneStep(0);  // intermediates: not a key
  if (!params.empty() && byteAt(params, 0) >= '<') return privateCsiStep(params, final);
  std::optional<std::vector<int>> numbers = parseNumbers(params);
  if (!numbers) return noneStep(0);
  if (final == 'R') {
    if (numbers->size() != 2) return noneStep(0);
    return reportStep(0, {(*numbers)[0], (*numbers)[1]});
  }
  if (final == '~' || final == '^' || final == '@' || final == '$') {
    return numberedKeyStep(*numbers, final);
  }
  if (final == 'Z') return keyStep(0, scanKey(15));  // Shift+Tab
  PcModifiers modifiers = modifiersOf(parameterOr(*numbers, 1, 1));
  if (std::optional<PcKey> key = letterKey(final)) return pcKeyStep(0, *key, modifiers);
  if (std::optional<PcKey> key = rxvtArrow(final)) return pcKeyStep(0, *key, modifiers);
  return noneStep(0);
}

// SS3 keys, with xterm's older modifier form ESC O 5 P accepted.
Step interpretSs3(std::string_view body, std::uint8_t final) {
  std::optional<std::vector<int>> numbers = parseNumbers(body);
  if (!numbers) return noneStep(0);
  PcModifiers modifiers = modifiersOf(numbers->empty() ? 1 : numbers->back());
  if (std::optional<PcKey> key = letterKey(final)) return pcKeyStep(0, *key, modifiers);
  if (std::optional<PcKey> key = rxvtArrow(final)) {
    modifiers.ctrl = true;
    return pcKeyStep(0, *key, modifiers);
  }
  if (std::optional<char> c = keypadCharacter(final)) return keyStep(0, character(*c));
  return noneStep(0);
}

// Bytes of a UTF-8 character after `lead`, or 0 for a byte no character
// starts with.
std::size_t utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Rejects overlong forms, surrogates and code points past U+10FFFF.
bool isContinuation(std::uint8_t lead, std::size_t index, std::uint8_t b) {
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (index == 1 && lead == 0xE0) low = 0xA0;
  if (index == 1 && lead == 0xED) high = 0x9F;
  if (index == 1 && lead == 0xF0) low = 0x90;
  if (index == 1 && lead == 0xF4) high = 0x8F;
  return b >= low && b <= high;
}

// xterm's mouse reports: CSI M, then the button, column and row, each sent
// as 32 more than its value. The plain form gives each as one byte of any
// value (a coordinate out of its reach comes as 0, or wrapped round on the
// Linux console); the UTF-8 form (?1005) as one UTF-8 character. Nothing
// tells which form the terminal uses, and fields below 80h read alike in
// both. Otherwise the longer UTF-8 reading wins when the bytes complete it,
// and a byte that cannot go on with it means the plain form. A report comes
// in one burst: when the escape timeout ends the burst before the report is
// complete, all of it goes. A key typed within the timeout of a report may
// thus go with it, but no byte of a report ever becomes a key.
constexpr std::size_t kMouseFieldsAt = 3;
constexpr std::size_t kMouseFields = 3;
constexpr std::size_t kPlainMouseLength = kMouseFieldsAt + kMouseFields;

// How far the UTF-8 form gets: impossible, still open, or complete.
struct MouseReading {
  bool possible = true;
  std::size_t length = 0;  // once complete
};

// Bytes of one UTF-8 form field after `lead`, 0 for none. No control but
// the 0 of a far coordinate is ever one.
std::size_t utf8MouseFieldLength(std::uint8_t lead) {
  if (lead >= 0x80) return utf8Length(lead);
  return lead == 0 || lead >= 0x20 ? 1 : 0;
}

MouseReading utf8MouseReading(std::string_view bytes) {
  std::size_t at = kMouseFieldsAt;
  for (std::size_t field = 0; field < kMouseFields; ++field) {
    if (at >= bytes.size()) return {};
    std::uint8_t lead = byteAt(bytes, at);
    std::size_t length = utf8MouseFieldLength(lead);
    if (length == 0) return {false, 0};
    for (std::size_t i = 1; i < length; ++i) {
      if (at + i >= bytes.size()) return {};
      if (!isContinuation(lead, i, byteAt(bytes, at + i))) return {false, 0};
    }
    at += length;
  }
  return {true, at};
}

Step parseMouseReport(std::string_view bytes, bool expired) {
  MouseReading utf8 = utf8MouseReading(bytes);
  if (utf8.length != 0) return noneStep(utf8.length);
  if (!utf8.possible && bytes.size() >= kPlainMouseLength) return noneStep(kPlainMouseLength);
  return expired ? noneStep(bytes.size()) : waitStep();
}

Step withLength(Step step, std::size_t length) {
  step.length = length;
  return step;
}

// ESC [ followed by parameter and intermediate bytes and a final byte.
// The bytes before `scanned` were found to be body before: each byte of a
// long sequence is looked at once, not again with each byte after it.
Step parseCsi(std::string_view bytes, bool expired, std::size_t scanned) {
  if (byteAt(bytes, 2) == 'M') return parseMouseReport(bytes, expired);
  for (std::size_t i = std::max<std::size_t>(2, scanned); i < bytes.size(); ++i) {
    std::uint8_t b = byteAt(bytes, i);
    if (isFinalByte(b)) return withLength(interpretCsi(bytes.substr(2, i - 2), b), i + 1);
    if (b == '$' && isRxvtShiftedKey(bytes.substr(2, i - 2))) {
      return withLength(interpretCsi(bytes.substr(2, i - 2), b), i + 1);
    }
    if (!isBodyByte(b)) return abortAt(i, b);
  }
  return unfinishedBody(bytes, expired);
}

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
Step parseLinuxFunctionKey(std::string_view bytes, bool expired) {
  if (bytes.size() < 4) return unfinished(bytes, expired);
  std::uint8_t b = byteAt(bytes, 3);
  if (b >= 'A' && b <= 'E') {
    return pcKeyStep(4, static_cast<PcKey>(static_cast<int>(PcKey::F1) + (b - 'A')), {});
  }
  if (b >= 0x20 && b <= 0x7E) return noneStep(4);
  return abortAt(3, b);
}

// ESC O, optional parameters, and one final byte; `scanned` as for CSI.
Step parseSs3(std::string_view bytes, bool expired, std::size_t scanned) {
  for (std::size_t i = std::max<std::size_t>(2, scanned); i < bytes.size(); ++i) {
    std::uint8_t b = byteAt(bytes, i);
    if (isFinalByte(b)) return withLength(interpretSs3(bytes.substr(2, i - 2), b), i + 1);
    if (!isBodyByte(b)) return abortAt(i, b);
  }
  return unfinishedBody(bytes, expired);
}

// ESC and one byte, then silence, is Alt with that byte's key, also for
// the bytes that open longer sequences.
Step parseEscape(std::string_view bytes, bool expired, std::size_t scanned) {
  if (bytes.size() == 1) return expired ? keyStep(1, character('\x1b')) : waitStep();
  std::uint8_t b = byteAt(bytes, 1);
  bool opensMore = b == '[' || b == 'O' || b == ']' || b == 'P' || b == '_' || b == '^';
  if (opensMore && bytes.size() == 2) return expired ? altStep(b) : waitStep();
  switch (b) {
    case '[':
      return byteAt(bytes, 2) == '[' ? parseLinuxFunctionKey(bytes, expired)
                                     : parseCsi(bytes, expired, scanned);
    case 'O': return parseSs3(bytes, expired, scanned);
    case ']': case 'P': case '_': case '^': return Step{Step::Kind::String, 2, {}};
    case kEsc: return keyStep(1, character('\x1b'));  // the second ESC starts afresh
    default: return altStep(b);
  }
}

// A typed character becomes its code page 437 byte; invalid bytes are dropped.
Step parseUtf8(std::string_view bytes, bool expired) {
  std::uint8_t lead = byteAt(bytes, 0);
  std::size_t length = utf8Length(lead);
  if (length == 0) return noneStep(1);
  char32_t codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return expired ? noneStep(bytes.size()) : waitStep();
    std::uint8_t b = byteAt(bytes, i);
    if (!isContinuation(lead, i, b)) return noneStep(i);
    codePoint = (codePoint << 6) | (b & 0x3Fu);
  }
  std::optional<std::uint8_t> byte = unicodeToCp437(codePoint);
  if (!byte || *byte == 0) return noneStep(length);
  return keyStep(length, character(static_cast<char>(*byte)));
}

// A character typed in the locale's own 8-bit or multi-byte set.
Step parseTyped(const LocaleGlyphs& typedIn, std::string_view bytes, bool expired) {
  const TypedCharacter typed = typedIn.readTyped(bytes);
  if (typed.length == 0) return expired ? noneStep(bytes.size()) : waitStep();
  if (typed.cp437 == 0) return noneStep(typed.length);
  return keyStep(typed.length, character(static_cast<char>(typed.cp437)));
}

// One byte typed as itself. NUL is what the PC gives for Ctrl+@ (0 and 3);
// 127 is the Backspace key, which the PC gives as 8.
KeyBytes plainKey(std::uint8_t b) {
  if (b == 0) return scanKey(3);
  if (b == 0x7F) return character('\b');
  return character(static_cast<char>(b));
}

// A byte that is a key by itself among the built-in forms: it starts no
// sequence and no character of more than one byte.
bool isPlainByte(std::uint8_t b, bool utf8, const LocaleGlyphs* typedIn) {
  return b != kEsc && (b < 0x80 || (!utf8 && typedIn == nullptr));
}

Step parseBuiltIn(std::string_view bytes, std::size_t scanned, bool expired, bool utf8,
                  const LocaleGlyphs* typedIn) {
  std::uint8_t b = byteAt(bytes, 0);
  if (isPlainByte(b, utf8, typedIn)) return keyStep(1, plainKey(b));
  if (b == kEsc) return parseEscape(bytes, expired, scanned);
  if (utf8) return parseUtf8(bytes, expired);
  return parseTyped(*typedIn, bytes, expired);
}

// A terminal string wins over the built-in forms when it covers at least
// the built-in unit; a longer built-in sequence wins over a shorter string.
Step nextStep(const std::vector<KeyString>& keys, std::int32_t longest, bool canGrow,
              std::string_view bytes, std::size_t scanned, bool expired, bool utf8,
              const LocaleGlyphs* typedIn) {
  if (canGrow && !expired) return waitStep();
  Step builtIn = parseBuiltIn(bytes, scanned, expired, utf8, typedIn);
  if (builtIn.kind == Step::Kind::Wait || longest < 0) return builtIn;
  const std::size_t length = keys[static_cast<std::size_t>(longest)].sequence.size();
  return length >= builtIn.length ? keyStep(length, terminalKey(longest)) : builtIn;
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<KeyString> terminalKeys, bool utf8)
    : tables_(tablesFor(std::move(terminalKeys))), utf8_(utf8) {
  findLoneKeys();
}

KeyDecoder::KeyDecoder(std::vector<KeyString> terminalKeys, const LocaleGlyphs& typedIn)
    : tables_(tablesFor(std::move(terminalKeys))),
      utf8_(typedIn.utf8()),
      typedIn_(typedIn.utf8() ? nullptr : &typedIn) {
  findLoneKeys();
}

void KeyDecoder::findLoneKeys() {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (isPlainByte(byte, utf8_, typedIn_) && !tables_->opening.has(byte)) loneKeys_.add(byte);
  }
}

std::shared_ptr<const KeyDecoder::KeyTables> KeyDecoder::tablesFor(std::vector<KeyString> keys) {
  auto tables = std::make_shared<KeyTables>();
  std::size_t bytes = 1;
  for (const KeyString& key : keys) bytes += key.sequence.size();
  std::vector<KeyNode>& tree = tables->tree;
  tree.reserve(bytes);
  tree.push_back(KeyNode{});
  for (std::size_t at = 0; at < keys.size(); ++at) {
    std::uint32_t node = 0;
    for (const char c : keys[at].sequence) {
      const auto byte = static_cast<std::uint8_t>(c);
      std::uint32_t next = child(tree, node, byte);
      if (next == 0) {
        next = static_cast<std::uint32_t>(tree.size());
        tree.push_back({0, tree[node].firstChild, -1, byte});
        tree[node].firstChild = next;
      }
      node = next;
    }
    // An empty string matches nothing; of equal strings the first counts.
    if (node != 0 && tree[node].key < 0) tree[node].key = static_cast<std::int32_t>(at);
    if (node != 0) tables->opening.add(static_cast<std::uint8_t>(keys[at].sequence[0]));
  }
  tables->keys = std::move(keys);
  return tables;
}

std::uint32_t KeyDecoder::child(const std::vector<KeyNode>& tree, std::uint32_t node,
                                std::uint8_t byte) {
  for (std::uint32_t at = tree[node].firstChild; at != 0; at = tree[at].nextSibling) {
    if (tree[at].byte == byte) return at;
  }
  return 0;
}

// Goes on from where the last walk along the same pending bytes stopped.
KeyDecoder::TerminalMatch KeyDecoder::matchTerminal() {
  if (look_.stopped) return {look_.longest, false};
  const KeyTables& tables = *tables_;
  if (look_.walked == 0 && !tables.opening.has(byteAt(pending_, 0))) {
    look_.stopped = true;
    return {look_.longest, false};
  }
  while (look_.walked < pending_.size()) {
    const std::uint32_t next = child(tables.tree, look_.node, byteAt(pending_, look_.walked));
    if (next == 0) {
      look_.stopped = true;  // no string goes on with these bytes
      return {look_.longest, false};
    }
    look_.node = next;
    ++look_.walked;
    if (tables.tree[next].key >= 0) look_.longest = tables.tree[next].key;
  }
  return {look_.longest, tables.tree[look_.node].firstChild != 0};
}

void KeyDecoder::feed(std::uint8_t byte, Millis now) {
  tick(now);
  lastByteAt_ = now;
  accept(byte);
}

void KeyDecoder::tick(Millis now) {
  // The clock first: bytes mostly come closer together than the timeout.
  if (now - lastByteAt_ >= kEscapeTimeout && busy()) expire();
}

std::optional<Millis> KeyDecoder::deadline() const {
  if (!busy()) return std::nullopt;
  return lastByteAt_ + kEscapeTimeout;
}

std::optional<Text> KeyDecoder::nextKey() {
  if (keys_.size() == 0) return std::nullopt;
  const QueuedKey key = keys_.pop();
  if (key.terminal >= 0) return tables_->keys[static_cast<std::size_t>(key.terminal)].key;
  return Text(key.bytes, key.length);
}

std::optional<CursorReport> KeyDecoder::nextCursorReport() {
  if (reports_.size() == 0) return std::nullopt;
  return reports_.pop();
}

// A sequence half read is left to finish, so that its tail never turns into
// keys; it only yields none.
void KeyDecoder::discardKeys() {
  keys_.clear();
  discarded_ = busy();
}

void KeyDecoder::accept(std::uint8_t byte) {
  switch (mode_) {
    case Mode::String: acceptInString(byte); return;
    case Mode::StringEscape: acceptAfterStringEscape(byte); return;
    case Mode::Overlong: acceptInOverlong(byte); return;
    case Mode::Sequence:
      // A key by itself, with nothing pending: what decoding it would give.
      if (pending_.empty() && loneKeys_.has(byte)) {
        const KeyBytes key = plainKey(byte);
        emitKey({key.terminal, key.length, {key.bytes[0], key.bytes[1]}});
        endUnit();
        return;
      }
      pending_.push_back(static_cast<char>(byte));
      decodePending(false);
      return;
  }
}

void KeyDecoder::decodePending(bool expired) {
  while (!pending_.empty() && mode_ == Mode::Sequence) {
    const TerminalMatch match = matchTerminal();
    Step step = nextStep(tables_->keys, match.longest, match.canGrow, pending_, look_.scanned,
                         expired, utf8_, typedIn_);
    if (step.kind == Step::Kind::Wait) {
      look_.scanned = step.scanned;
      return;
    }
    pending_.erase(0, step.length);
    look_ = {};
    switch (step.kind) {
      case Step::Kind::Key:
        emitKey({step.key.terminal, step.key.length, {step.key.bytes[0], step.key.bytes[1]}});
        endUnit();
        break;
      case Step::Kind::Report: emitReport(step.report); endUnit(); break;
      case Step::Kind::String: mode_ = Mode::String; break;
      case Step::Kind::Overlong: mode_ = Mode::Overlong; break;
      default: endUnit(); break;
    }
  }
  if (pending_.empty()) return;
  // Bytes held back for a longer terminal string may run on into a string.
  std::string rest = std::move(pending_);
  pending_.clear();
  look_ = {};
  for (char c : rest) accept(static_cast<std::uint8_t>(c));
}

void KeyDecoder::acceptInString(std::uint8_t byte) {
  if (byte == kEsc) {
    mode_ = Mode::StringEscape;
  } else if (byte == kBel || isCancel(byte)) {
    endUnit();
  }
}

// Any ESC but ESC \ cuts the string short and opens a new sequence.
void KeyDecoder::acceptAfterStringEscape(std::uint8_t byte) {
  endUnit();
  if (byte == '\\') return;
  accept(kEsc);
  accept(byte);
}

void KeyDecoder::acceptInOverlong(std::uint8_t byte) {
  if (isBodyByte(byte)) return;
  endUnit();
  if (!isFinalByte(byte) && !isCancel(byte)) accept(byte);
}

void KeyDecoder::expire() {
  if (mode_ == Mode::Sequence) {
    decodePending(true);
  } else {
    endUnit();
  }
}

void KeyDecoder::endUnit() {
  mode_ = Mode::Sequence;
  discarded_ = false;
}

bool KeyDecoder::busy() const { return !pending_.empty() || mode_ != Mode::Sequence; }

void KeyDecoder::emitKey(const QueuedKey& key) {
  const bool empty = key.terminal >= 0
                         ? tables_->keys[static_cast<std::size_t>(key.terminal)].key.empty()
                         : key.length == 0;
  if (discarded_ || empty || keys_.size() >= kMaxKeys) return;
  keys_.push(key);
}

void KeyDecoder::emitReport(CursorReport report) {
  if (reports_.size() < kMaxReports) reports_.push(report);
}

}  // namespace talvik
