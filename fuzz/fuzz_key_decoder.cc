// Terminal input with pauses, both taken from the fuzzer's bytes, through the
// key decoder, in two ways:
// - any bytes: every key has the PC's shape, an Escape key only ever comes
//   from an ESC that was the last byte in, a tick before the deadline yields
//   nothing and one at it resolves what is pending, and the decoder's memory
//   stays bounded however long the input runs;
// - whole key sequences and mouse reports in any order, each sent with the
//   pauses of a real terminal: exactly their keys come out, so no byte from
//   the middle of a sequence or of a report ever becomes a key of its own.
//
// How an input is read: FuzzedDataProvider takes every number from the end,
// so the input is read from its last byte back. That byte chooses the run:
// bit 0 whole sequences, bit 1 no UTF-8, bits 2 to 7 the terminal (of the
// six below, none first). Any bytes then come as steps, each an op byte, a
// pause (0 to 300 ms from two bytes where its bits 6 and 7 are set, else 0
// to 3 ms from one) and by its low four bits: 0 a tick; 1 a discard, where
// bits 4 and 5 are set; 2 a run, a length byte (1 to 16 bytes, or 1 to 256
// where bits 4 to 7 are set) and its byte; any other one byte. Whole
// sequences come as a byte choosing each (the table's, then the mouse
// forms, whose fields follow), then for each of its bytes a pause, and a
// bit whether a tick comes within that pause, and when.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "services/console/key_decoder.h"
#include "tests/support/mouse_reports.h"

namespace talvik {
namespace {

using fuzz::require;

constexpr std::uint8_t kEsc = 0x1B;
constexpr Millis kTimeout = KeyDecoder::kEscapeTimeout;
// The decoder keeps at most one sequence of 65 bytes besides its key queue,
// which is emptied here after every call: its own use stays near 128 bytes
// (a string of 120). Three times that, so that a buffer growing with its
// input trips the check within one run of bytes below.
constexpr std::size_t kStateCap = 384;

Text scan(std::uint8_t code) { return Text{'\0', static_cast<char>(code)}; }

// The PC keys a terminfo entry names, in the order of the tables below.
constexpr std::array<std::uint8_t, 22> kTerminfoScanCodes = {
    59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134,  // F1 to F12
    71, 72, 73, 75, 77, 79, 80, 81, 82, 83};           // Home Up PgUp Left Right End Down PgDn Ins Del

using TerminfoKeys = std::array<const char*, 22>;

// The key strings of a few terminals' terminfo entries.
constexpr TerminfoKeys kXterm = {
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
    "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1bOH", "\x1bOA", "\x1b[5~", "\x1bOD",
    "\x1bOC", "\x1bOF", "\x1bOB", "\x1b[6~", "\x1b[2~", "\x1b[3~"};
constexpr TerminfoKeys kScreen = {
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
    "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[1~", "\x1bOA", "\x1b[5~", "\x1bOD",
    "\x1bOC", "\x1b[4~", "\x1bOB", "\x1b[6~", "\x1b[2~", "\x1b[3~"};
constexpr TerminfoKeys kLinux = {
    "\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E", "\x1b[17~", "\x1b[18~", "\x1b[19~",
    "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[1~", "\x1b[A", "\x1b[5~", "\x1b[D",
    "\x1b[C", "\x1b[4~", "\x1b[B", "\x1b[6~", "\x1b[2~", "\x1b[3~"};
constexpr TerminfoKeys kVt100 = {
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1bOt", "\x1bOu", "\x1bOv", "\x1bOl",
    "\x1bOw", "\x1bOx", nullptr, nullptr, nullptr, "\x1bOA", nullptr, "\x1bOD",
    "\x1bOC", nullptr, "\x1bOB", nullptr, nullptr, nullptr};
constexpr TerminfoKeys kRxvt = {
    "\x1b[11~", "\x1b[12~", "\x1b[13~", "\x1b[14~", "\x1b[15~", "\x1b[17~", "\x1b[18~",
    "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[7~", "\x1b[A",
    "\x1b[5~", "\x1b[D", "\x1b[C", "\x1b[8~", "\x1b[B", "\x1b[6~", "\x1b[2~", "\x1b[3~"};

// None, then each terminal above.
constexpr const TerminfoKeys* kTerminals[] = {nullptr, &kXterm, &kScreen, &kLinux, &kVt100, &kRxvt};

std::vector<KeyString> terminalKeys(const TerminfoKeys* terminal) {
  std::vector<KeyString> keys;
  if (terminal == nullptr) return keys;
  for (std::size_t i = 0; i < terminal->size(); ++i) {
    if ((*terminal)[i] != nullptr) keys.push_back({(*terminal)[i], scan(kTerminfoScanCodes[i])});
  }
  return keys;
}

// The bytes allocated and not yet freed, the allocator's own total, kept up
// to date by its hooks: reading the total itself merges every thread's
// figures, which cost more than many a call it follows. Only differences
// count: blocks made before the hooks may be freed after them.
std::atomic<std::size_t> g_allocated{0};

void noteAllocation(const volatile void*, std::size_t size) {
  g_allocated.fetch_add(size, std::memory_order_relaxed);
}
void noteRelease(const volatile void* block) {
  g_allocated.fetch_sub(__sanitizer_get_allocated_size(block), std::memory_order_relaxed);
}

std::size_t allocatedBytes() { return g_allocated.load(std::memory_order_relaxed); }

// One decoder serves every input, given a fresh one's state each time: the
// assignment keeps the room its queues and pending bytes have, where a new
// copy would allocate it again for every input.
KeyDecoder& decoderLike(const KeyDecoder& fresh) {
  static KeyDecoder decoder;
  decoder = fresh;
  return decoder;
}

bool hasPcShape(const Text& key) {
  if (key.size() == 1) return key[0] != '\0';
  return key.size() == 2 && key[0] == '\0';
}

// --- any bytes ---

class AnyInput {
 public:
  explicit AnyInput(const KeyDecoder& fresh) : decoder_(decoderLike(fresh)) {
    baseline_ = allocatedBytes();
  }

  void feed(std::uint8_t byte, Millis pause) {
    now_ += pause;
    const bool afterEscape = lastByte_ == kEsc;
    decoder_.feed(byte, now_);
    lastByte_ = byte;
    lastFeedAt_ = now_;
    drain(afterEscape);
  }

  void tick(Millis pause) {
    now_ += pause;
    const std::optional<Millis> deadline = decoder_.deadline();
    const bool due = deadline && now_ >= *deadline;
    decoder_.tick(now_);
    const std::size_t results = drain(lastByte_ == kEsc && now_ - lastFeedAt_ >= kTimeout);
    if (!due) {
      require(results == 0, "a tick before the deadline yields nothing");
    } else {
      const std::optional<Millis> next = decoder_.deadline();
      require(!next || *next > now_, "a tick at the deadline resolves what is pending");
    }
  }

  void discard() {
    decoder_.discardKeys();
    require(!decoder_.nextKey(), "a discard leaves no key");
  }

  void finish() {
    tick(kTimeout);
    require(!decoder_.deadline(), "nothing stays pending once the input has gone quiet");
  }

 private:
  // Takes every result; an Escape key may come only from an ESC that was the
  // last byte in before this call (ESC ESC, ESC and a byte without an Alt
  // form) or that has waited out the timeout.
  std::size_t drain(bool escapeMayEnd) {
    std::size_t results = 0;
    int escapes = 0;
    while (std::optional<Text> key = decoder_.nextKey()) {
      require(hasPcShape(*key), "a key is one character, or 0 and a scan code");
      if (key->size() == 1 && (*key)[0] == '\x1b') ++escapes;
      ++results;
    }
    require(escapes == 0 || (escapeMayEnd && escapes == 1),
            "an Escape key comes only from the ESC last received");
    while (decoder_.nextCursorReport()) ++results;
    const auto grown = static_cast<std::ptrdiff_t>(allocatedBytes() - baseline_);
    require(grown <= static_cast<std::ptrdiff_t>(kStateCap), "the decoder's memory stays bounded");
    return results;
  }

  KeyDecoder& decoder_;
  std::size_t baseline_ = 0;
  Millis now_ = 0;
  std::optional<std::uint8_t> lastByte_;
  Millis lastFeedAt_ = 0;
};

void runAnyInput(FuzzedDataProvider& input, const KeyDecoder& fresh) {
  AnyInput run(fresh);
  while (input.remaining_bytes() > 0) {
    const std::uint8_t op = input.ConsumeIntegral<std::uint8_t>();
    // Mostly bytes close together, sometimes pauses around the timeout.
    const Millis pause = (op & 0xC0) == 0xC0 ? input.ConsumeIntegralInRange<Millis>(0, 3 * kTimeout)
                                             : input.ConsumeIntegralInRange<Millis>(0, 3);
    switch (op & 0x0F) {
      case 0: run.tick(pause); break;
      case 1: if ((op & 0x30) == 0x30) run.discard(); break;
      case 2: {
        // A run of one byte, as a paste or a held key sends it: up to 16
        // bytes, or, with the op's four high bits set, up to 256, four times
        // the longest sequence the decoder keeps, so that one run outgrows
        // any buffer that does not stop there. Longer runs reach no state
        // these do not; every byte of a run is a call and its checks, and
        // runs of any length up to 256 took most of the target's time.
        const int most = (op & 0xF0) == 0xF0 ? 255 : 15;
        const int count = 1 + input.ConsumeIntegralInRange<int>(0, most);
        const std::uint8_t byte = input.ConsumeIntegral<std::uint8_t>();
        for (int i = 0; i < count; ++i) run.feed(byte, i == 0 ? pause : 0);
        break;
      }
      default: run.feed(input.ConsumeIntegral<std::uint8_t>(), pause); break;
    }
  }
  run.finish();
}

// --- whole sequences ---

struct Token {
  std::string bytes;
  Text key;  // empty: none
  std::optional<CursorReport> report = {};
  // Unfinished until the timeout: the next byte comes only after it.
  bool endsByPause = false;
};

// Sequences with the keys they stand for on the PC, in the forms terminals
// send without a terminfo entry of their own.
std::vector<Token> builtInTokens(bool utf8) {
  std::vector<Token> tokens = {
      {"\x1b[A", scan(72)}, {"\x1b[B", scan(80)}, {"\x1b[C", scan(77)}, {"\x1b[D", scan(75)},
      {"\x1b[H", scan(71)}, {"\x1b[F", scan(79)}, {"\x1bOA", scan(72)}, {"\x1bOP", scan(59)},
      {"\x1bOS", scan(62)}, {"\x1b[15~", scan(63)}, {"\x1b[21~", scan(68)},
      {"\x1b[23~", scan(133)}, {"\x1b[24~", scan(134)}, {"\x1b[2~", scan(82)},
      {"\x1b[3~", scan(83)}, {"\x1b[5~", scan(73)}, {"\x1b[6~", scan(81)}, {"\x1b[1~", scan(71)},
      {"\x1b[4~", scan(79)}, {"\x1b[[A", scan(59)}, {"\x1b[11~", scan(59)},
      {"\x1b[1;5A", scan(141)}, {"\x1b[1;3B", scan(160)}, {"\x1b[1;2P", scan(84)},
      {"\x1b[15;5~", scan(98)}, {"\x1by", scan(21)}, {"\x1bY", scan(21)}, {"\x1bn", scan(49)},
      {"\x1b", "\x1b", {}, true},  // sent alone: the timeout makes it Escape
      // Sequences cut short by a pause or by a byte that cannot be in them:
      // their bytes give nothing, the cutting byte is a key of its own.
      {"\x1b[1;", "", {}, true}, {"\x1b[2", "", {}, true}, {"\x1bO5", "", {}, true},
      {"\x1b[1\r", "\r"}, {"\x1b[5;\x03", "\x03"}, {"\x1bO\t", "\t"},
      {"y", "y"}, {"Y", "Y"}, {"n", "n"}, {"N", "N"}, {"[", "["}, {"O", "O"}, {"~", "~"},
      {" ", " "}, {"\r", "\r"}, {"\t", "\t"}, {"\x03", "\x03"}, {"\x01", "\x01"},
      {"\x7f", "\b"}, {"\b", "\b"},
      {"\x1b[12;40R", "", CursorReport{12, 40}},
      {"\x1b[?1;2c", ""},                              // a device attributes reply
      {"\x1b[200~", ""},                               // bracketed paste opener
      {"\x1b]11;rgb:0000/0000/0000\x07", ""},          // a colour reply, BEL-ended
      {"\x1b]0;title\x1b\\", ""},                      // ended by ESC backslash
      {"\x1bP1$r0m\x1b\\", ""},                        // a DCS status reply
  };
  if (utf8) {
    tokens.push_back({"\xc3\xa9", "\x82"});          // e acute
    tokens.push_back({"\xe2\x94\x82", "\xb3"});      // box drawing vertical
  } else {
    tokens.push_back({"\xe9", "\xe9"});
  }
  return tokens;
}

bool prefixRelated(std::string_view a, std::string_view b) {
  return a.starts_with(b) || b.starts_with(a);
}

// A terminal's own strings replace the built-in forms they overlap.
std::vector<Token> tokensFor(const std::vector<KeyString>& keys, bool utf8) {
  std::vector<Token> tokens;
  for (Token& token : builtInTokens(utf8)) {
    bool overlapped = false;
    for (const KeyString& key : keys) overlapped = overlapped || prefixRelated(key.sequence, token.bytes);
    if (!overlapped) tokens.push_back(std::move(token));
  }
  for (const KeyString& key : keys) tokens.push_back({key.sequence, key.key, {}, false});
  return tokens;
}

// Mouse reports, their fields from the input, in the forms a terminal left
// with mouse reporting on sends: plain, UTF-8 (?1005), SGR (?1006) press and
// release, urxvt (?1015).
constexpr std::size_t kMouseForms = 5;

Token mouseToken(FuzzedDataProvider& input, std::size_t form) {
  const int button = input.ConsumeIntegral<std::uint8_t>();
  Token token;
  if (form == 0) {
    // Any byte values: a far coordinate wraps round on the Linux console.
    token.bytes = "\x1b[M";
    token.bytes.push_back(static_cast<char>(button));
    token.bytes.push_back(static_cast<char>(input.ConsumeIntegral<std::uint8_t>()));
    token.bytes.push_back(static_cast<char>(input.ConsumeIntegral<std::uint8_t>()));
    // High bytes may also begin the longer UTF-8 form, which stays open
    // until the burst is over: a key typed within it may go with it.
    for (std::size_t i = 3; i < token.bytes.size(); ++i) {
      token.endsByPause = token.endsByPause || static_cast<std::uint8_t>(token.bytes[i]) >= 0x80;
    }
    return token;
  }
  // 0 stands for a coordinate past the UTF-8 form's reach, sent as byte 0.
  const int column = input.ConsumeIntegralInRange<int>(form == 1 ? 0 : 1, 2047);
  const int row = input.ConsumeIntegralInRange<int>(form == 1 ? 0 : 1, 2047);
  if (form == 1) {
    auto field = [](int n) { return n == 0 ? std::string(1, '\0') : test::utf8Field(32 + n); };
    token.bytes = "\x1b[M" + test::utf8Field(32 + button) + field(column) + field(row);
    return token;
  }
  // Forms 2 to 4, whose fields are decimal numbers.
  constexpr test::MouseForm kNumbered[] = {test::MouseForm::kSgrPress,
                                           test::MouseForm::kSgrRelease, test::MouseForm::kUrxvt};
  token.bytes = test::mouseReport(kNumbered[form - 2], button, column, row);
  return token;
}

void runWholeSequences(FuzzedDataProvider& input, const KeyDecoder& fresh,
                       const std::vector<Token>& tokens) {
  KeyDecoder& decoder = decoderLike(fresh);
  // Kept from input to input, as the decoder is.
  static std::vector<Text> expectedKeys;
  static std::vector<Text> keysOut;
  expectedKeys.clear();
  keysOut.clear();
  std::size_t expectedReports = 0;
  std::size_t reportsOut = 0;
  auto drain = [&] {
    while (std::optional<Text> key = decoder.nextKey()) keysOut.push_back(*key);
    while (std::optional<CursorReport> report = decoder.nextCursorReport()) {
      ++reportsOut;
      require(report->row == 12 && report->column == 40, "a report carries its row and column");
    }
  };
  Millis now = 0;
  Millis minimumPause = 0;
  while (input.remaining_bytes() > 0) {
    // The fixed tokens first, so that a seed's choices keep their meaning.
    const std::size_t choice =
        input.ConsumeIntegralInRange<std::size_t>(0, tokens.size() + kMouseForms - 1);
    Token mouse;
    if (choice >= tokens.size()) mouse = mouseToken(input, choice - tokens.size());
    const Token& token = choice < tokens.size() ? tokens[choice] : mouse;
    for (std::size_t i = 0; i < token.bytes.size(); ++i) {
      // Within a sequence less than the timeout; between sequences any
      // pause, and after a lone ESC at least the timeout.
      const Millis pause =
          i == 0 ? input.ConsumeIntegralInRange<Millis>(minimumPause, minimumPause + 2 * kTimeout)
                 : input.ConsumeIntegralInRange<Millis>(0, kTimeout - 1);
      if (input.ConsumeBool()) {
        decoder.tick(now + input.ConsumeIntegralInRange<Millis>(0, pause));
        drain();
      }
      now += pause;
      decoder.feed(static_cast<std::uint8_t>(token.bytes[i]), now);
      drain();
    }
    if (!token.key.empty()) expectedKeys.push_back(token.key);
    if (token.report) ++expectedReports;
    minimumPause = token.endsByPause ? kTimeout : 0;
  }
  decoder.tick(now + kTimeout);
  drain();
  require(keysOut == expectedKeys, "whole sequences give exactly their keys");
  require(reportsOut == expectedReports, "every cursor report is seen, once");
}

// What the first byte of an input chooses, built once: the tables never
// change, and building them for every input would cost more than many an
// input's own run. Each input gets a copy of a decoder as made, a value
// like any other, so that the terminal's strings are not indexed anew.
struct Terminal {
  std::vector<KeyString> keys;
  std::vector<Token> tokens[2];  // without UTF-8, with it
  KeyDecoder fresh[2];
};

const Terminal& terminalFor(std::uint8_t choice) {
  static const std::vector<Terminal> terminals = [] {
    std::vector<Terminal> built;
    for (const TerminfoKeys* entry : kTerminals) {
      std::vector<KeyString> keys = terminalKeys(entry);
      std::vector<Token> plain = tokensFor(keys, false);
      std::vector<Token> utf8 = tokensFor(keys, true);
      KeyDecoder freshPlain(keys, false);
      KeyDecoder freshUtf8(keys, true);
      built.push_back({std::move(keys), {std::move(plain), std::move(utf8)},
                       {std::move(freshPlain), std::move(freshUtf8)}});
    }
    return built;
  }();
  return terminals[choice % terminals.size()];
}

}  // namespace
}  // namespace talvik

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(talvik::noteAllocation, talvik::noteRelease);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvik;
  FuzzedDataProvider input(data, size);
  const std::uint8_t setup = input.ConsumeIntegral<std::uint8_t>();
  const bool utf8 = (setup & 0x02) == 0;
  const Terminal& terminal = terminalFor(static_cast<std::uint8_t>(setup >> 2));
  const KeyDecoder& fresh = terminal.fresh[utf8 ? 1 : 0];
  if ((setup & 0x01) == 0) {
    runAnyInput(input, fresh);
  } else {
    runWholeSequences(input, fresh, terminal.tokens[utf8 ? 1 : 0]);
  }
  return 0;
}
