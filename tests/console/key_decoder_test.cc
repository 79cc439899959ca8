/*
 * Feeds byte strings, with a made-up time for each byte, to a KeyDecoder and compares the keys and
 * cursor reports that come out with the expected ones. feed takes a byte and the present time,
 * tick says how far time has gone with no byte, and drain or nextKey then takes the finished keys.
 * No real clock is read, so a test can land exactly on the edge of the timeout; the times given to
 * one decoder must not go backwards. The table in namedKeys serves three tests: sequences alone,
 * run together and split by pauses. The mouse half sends long runs of reports through MouseFeed,
 * which keeps one decoder and one clock, so state left over from a report can show up in the next.
 */
#include "services/console/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/key_results.h"
#include "tests/support/mouse_reports.h"

namespace talvik {
namespace {

using namespace std::string_literals;
using Keys = std::vector<Text>;

using test::drain;
using test::mouseReport;
using test::MouseForm;
using test::plainField;
using test::scan;

// The limit is exact in these tests: a gap of kWait - 1 still continues a sequence, a gap of kWait
// ends it.
constexpr Millis kWait = KeyDecoder::kEscapeTimeout;

// Gives the whole string one time and does not tick, so a lone Escape or an unfinished sequence is
// still pending afterwards. The caller must tick, or feed a later byte, to settle it.
void feedAll(KeyDecoder& decoder, const std::string& bytes, Millis at) {
  for (char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), at);
}

// Everything arrives at once; then the terminal falls silent.
Keys decode(const std::string& bytes, KeyDecoder decoder = KeyDecoder()) {
  feedAll(decoder, bytes, 1000);
  // Ten timeouts later, whatever was still waiting for more bytes has been settled, so the drain
  // below sees the final result.
  decoder.tick(1000 + 10 * kWait);
  return drain(decoder);
}

// Octal escapes ("\033") below, since a hex escape would swallow a following
// digit or letter a to f.
struct Row {
  const char* name;
  // A std::string and not a char pointer, because one row below feeds a zero byte, at which a C
  // string would end.
  std::string bytes;
  // The keys in the order they must come out, one element for each key; an empty list means the
  // bytes are swallowed.
  Keys keys;
};

// Every named key in each form a terminal sends it.
const std::vector<Row>& namedKeys() {
  // Built once, on the first call. An octal escape takes at most three digits, so "\0331" is ESC
  // followed by the digit 1. F3 with a modifier appears just in its SS3 form, since ESC [ 1 ; 2 R
  // is taken as a cursor report.
  static const std::vector<Row> rows = {
      {"CSI up", "\033[A", {scan(72)}},
      {"CSI down", "\033[B", {scan(80)}},
      {"CSI right", "\033[C", {scan(77)}},
      {"CSI left", "\033[D", {scan(75)}},
      {"CSI home", "\033[H", {scan(71)}},
      {"CSI end", "\033[F", {scan(79)}},
      {"SS3 up", "\033OA", {scan(72)}},
      {"SS3 down", "\033OB", {scan(80)}},
      {"SS3 right", "\033OC", {scan(77)}},
      {"SS3 left", "\033OD", {scan(75)}},
      {"SS3 home", "\033OH", {scan(71)}},
      {"SS3 end", "\033OF", {scan(79)}},
      {"SS3 F1", "\033OP", {scan(59)}},
      {"SS3 F2", "\033OQ", {scan(60)}},
      {"SS3 F3", "\033OR", {scan(61)}},
      {"SS3 F4", "\033OS", {scan(62)}},
      {"1~ home", "\033[1~", {scan(71)}},
      {"2~ insert", "\033[2~", {scan(82)}},
      {"3~ delete", "\033[3~", {scan(83)}},
      {"4~ end", "\033[4~", {scan(79)}},
      {"5~ page up", "\033[5~", {scan(73)}},
      {"6~ page down", "\033[6~", {scan(81)}},
      {"7~ home", "\033[7~", {scan(71)}},
      {"8~ end", "\033[8~", {scan(79)}},
      {"11~ F1", "\033[11~", {scan(59)}},
      {"12~ F2", "\033[12~", {scan(60)}},
      {"13~ F3", "\033[13~", {scan(61)}},
      {"14~ F4", "\033[14~", {scan(62)}},
      {"15~ F5", "\033[15~", {scan(63)}},
      {"17~ F6", "\033[17~", {scan(64)}},
      {"18~ F7", "\033[18~", {scan(65)}},
      {"19~ F8", "\033[19~", {scan(66)}},
      {"20~ F9", "\033[20~", {scan(67)}},
      {"21~ F10", "\033[21~", {scan(68)}},
      {"23~ F11", "\033[23~", {scan(133)}},
      {"24~ F12", "\033[24~", {scan(134)}},
      {"Linux F1", "\033[[A", {scan(59)}},
      {"Linux F2", "\033[[B", {scan(60)}},
      {"Linux F3", "\033[[C", {scan(61)}},
      {"Linux F4", "\033[[D", {scan(62)}},
      {"Linux F5", "\033[[E", {scan(63)}},
      {"Linux shift F3", "\033[25~", {scan(86)}},
      {"Linux shift F10", "\033[34~", {scan(93)}},
      {"Alt+y", "\033y", {scan(21)}},
      {"Alt+Y", "\033Y", {scan(21)}},
      {"Alt+n", "\033n", {scan(49)}},
      {"Alt+N", "\033N", {scan(49)}},
      {"Alt+1", "\0331", {scan(120)}},
      {"Alt+9", "\0339", {scan(128)}},
      {"Alt+0", "\0330", {scan(129)}},
      {"Alt+-", "\033-", {scan(130)}},
      {"Alt+Enter", "\033\r", {scan(28)}},
      {"Alt+Backspace", "\033\177", {scan(14)}},
      {"shift F1", "\033[1;2P", {scan(84)}},
      {"ctrl F2", "\033[1;5Q", {scan(95)}},
      {"alt F4", "\033[1;3S", {scan(107)}},
      {"shift F5", "\033[15;2~", {scan(88)}},
      {"ctrl F10", "\033[21;5~", {scan(103)}},
      {"alt F10", "\033[21;3~", {scan(113)}},
      {"shift F11", "\033[23;2~", {scan(135)}},
      {"shift F12", "\033[24;2~", {scan(136)}},
      {"ctrl F11", "\033[23;5~", {scan(137)}},
      {"ctrl F12", "\033[24;5~", {scan(138)}},
      {"alt F11", "\033[23;3~", {scan(139)}},
      {"alt F12", "\033[24;3~", {scan(140)}},
      {"old SS3 shift F1", "\033O2P", {scan(84)}},
      {"old SS3 ctrl F3", "\033O5R", {scan(96)}},
      {"ctrl shift F1: ctrl counts", "\033[1;6P", {scan(94)}},
      {"ctrl left", "\033[1;5D", {scan(115)}},
      {"ctrl right", "\033[1;5C", {scan(116)}},
      {"ctrl end", "\033[1;5F", {scan(117)}},
      {"ctrl page down", "\033[6;5~", {scan(118)}},
      {"ctrl home", "\033[1;5H", {scan(119)}},
      {"ctrl page up", "\033[5;5~", {scan(132)}},
      {"ctrl up", "\033[1;5A", {scan(141)}},
      {"ctrl down", "\033[1;5B", {scan(145)}},
      {"ctrl insert", "\033[2;5~", {scan(146)}},
      {"ctrl delete", "\033[3;5~", {scan(147)}},
      {"alt home", "\033[1;3H", {scan(151)}},
      {"alt up", "\033[1;3A", {scan(152)}},
      {"alt page up", "\033[5;3~", {scan(153)}},
      {"alt left", "\033[1;3D", {scan(155)}},
      {"alt right", "\033[1;3C", {scan(157)}},
      {"alt end", "\033[1;3F", {scan(159)}},
      {"alt down", "\033[1;3B", {scan(160)}},
      {"alt page down", "\033[6;3~", {scan(161)}},
      {"alt insert", "\033[2;3~", {scan(162)}},
      {"alt delete", "\033[3;3~", {scan(163)}},
      {"ctrl alt up: alt counts", "\033[1;7A", {scan(152)}},
      {"meta up as alt", "\033[1;9A", {scan(152)}},
      {"shift up: plain code", "\033[1;2A", {scan(72)}},
      {"shift delete: plain code", "\033[3;2~", {scan(83)}},
      {"shift tab", "\033[Z", {scan(15)}},
      {"rxvt shift home", "\033[7$", {scan(71)}},
      {"rxvt ctrl F1", "\033[11^", {scan(94)}},
      {"rxvt ctrl insert", "\033[2^", {scan(146)}},
      {"rxvt shift up", "\033[a", {scan(72)}},
      {"rxvt ctrl up", "\033Oa", {scan(141)}},
      {"keypad enter", "\033OM", {"\r"}},
      {"keypad 0", "\033Op", {"0"}},
      {"keypad +", "\033Ok", {"+"}},
  };
  return rows;
}

// Each row goes through decode with a decoder of its own, so nothing left over from one sequence
// can help or spoil the next.
TEST(KeyDecoderTest, NamedKeysGiveTheirPcResults) {
  for (const Row& row : namedKeys()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode(row.bytes), row.keys);
  }
}

TEST(KeyDecoderTest, EveryAltLetterGivesItsScanCode) {
  const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
  // Paired with the letters by index, in keyboard order: q to p are 16 to 25, a to l are 30 to 38,
  // z to m are 44 to 50. Index 10, for example, is the letter a with code 30. Both lists must stay
  // 26 long and in step.
  const int codes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    // The capital comes from the distance between the cases, q - a + A = Q. That sum is an int, so
    // without the cast the two list elements would differ in type and the loop would not compile.
    for (char letter : {letters[i], static_cast<char>(letters[i] - 'a' + 'A')}) {
      SCOPED_TRACE(std::string(1, letter));
      EXPECT_EQ(decode("\033"s + letter), Keys{scan(codes[i])});
    }
  }
}

// Run together in one stream, the sequences must split exactly where they
// meet: no byte of one leaks into a key of its own.
TEST(KeyDecoderTest, SequencesInOneStreamSplitAtTheirEnds) {
  std::string stream;
  Keys expected;
  for (const Row& row : namedKeys()) {
    // The x marks the seam. A sequence read too far would swallow it, and one read too short would
    // put stray keys in front of it. The stream starts ESC [ A x ESC [ B x and must give scan(72),
    // x, scan(80), x.
    stream += row.bytes + "x";
    expected.insert(expected.end(), row.keys.begin(), row.keys.end());
    expected.push_back("x");
  }
  // decode gives the whole stream one time, so no silence separates the sequences: the bytes alone
  // have to show where each one ends.
  EXPECT_EQ(decode(stream), expected);
}

// A slow link splits sequences; pauses shorter than the timeout do not.
TEST(KeyDecoderTest, SequencesSplitByShortPausesStillDecode) {
  for (const Row& row : namedKeys()) {
    SCOPED_TRACE(row.name);
    KeyDecoder decoder;
    Millis now = 0;
    for (char c : row.bytes) {
      decoder.feed(static_cast<std::uint8_t>(c), now);
      // The pauses add up to far more than one timeout: the seven bytes of ESC [ 2 4 ; 2 ~ spread
      // over six gaps of kWait - 1. The row passes only if the timeout runs from the latest byte
      // and not from the ESC.
      now += kWait - 1;
      // A tick one short of the limit must leave the half-read sequence alone.
      decoder.tick(now);
    }
    decoder.tick(now + kWait);
    EXPECT_EQ(drain(decoder), row.keys);
  }
}

TEST(KeyDecoderTest, PlainBytesAreOneCharacterKeys) {
  // Mostly a byte passes through as itself. The exceptions are 127, which gives the same key as 8,
  // and the zero byte, which gives scan(3). The s suffix on that row keeps the zero; without it
  // the string would be empty and nothing would be fed.
  const Row rows[] = {
      {"letter", "y", {"y"}},
      {"capital", "Y", {"Y"}},
      {"ctrl-c", "\003", {"\003"}},
      {"ctrl-a", "\001", {"\001"}},
      {"ctrl-z", "\032", {"\032"}},
      {"enter", "\r", {"\r"}},
      {"tab", "\t", {"\t"}},
      {"backspace as 127", "\177", {"\b"}},
      {"backspace as 8", "\b", {"\b"}},
      {"byte 28", "\034", {"\034"}},
      {"tilde", "~", {"~"}},
      {"ctrl-@ as on the PC", "\0"s, {scan(3)}},
      {"several", "ab1", {"a", "b", "1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode(row.bytes), row.keys);
  }
}

// Replies and keys the PC has no code for are swallowed whole; the key
// after them comes through alone.
TEST(KeyDecoderTest, UnknownSequencesAndStringsGiveNoKey) {
  // Many rows hold bytes that would be keys if the decoder lost its place, such as the final y and
  // n or the [A inside a title. Byte 030 cancels a sequence and goes with it, unlike the ctrl-c in
  // the next test, which comes through.
  const Row rows[] = {
      {"CSI ending in y", "\033[12y", {}},
      {"CSI ending in n", "\033[0n", {}},
      {"mode report", "\033[?2026;2$y", {}},
      {"device attributes", "\033[?1;2c", {}},
      {"unknown number", "\033[99~", {}},
      {"bracketed paste start", "\033[200~", {}},
      {"SGR mouse", "\033[<0;10;5M", {}},
      {"intermediate byte", "\033[1 q", {}},
      {"unknown SS3", "\033Oz", {}},
      {"unknown Linux", "\033[[Z", {}},
      {"OSC with BEL", "\033]11;rgb:0000/0000/0000\007", {}},
      {"OSC with ST", "\033]0;title [A\033\\", {}},
      {"DCS", "\033P1$r0m\033\\", {}},
      {"APC", "\033_Gi=1;OK\033\\", {}},
      {"PM", "\033^private\033\\", {}},
      {"cancelled CSI", "\033[1;5\030", {}},
      {"ctrl-alt-c", "\033\003", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The added x shows that the sequence really ended: if the decoder were still inside it, the x
    // would be swallowed too.
    EXPECT_EQ(decode(row.bytes + "x"), Keys{"x"});
  }
}

// A byte that cannot belong to a sequence ends it unfinished: the sequence
// goes, the byte counts.
TEST(KeyDecoderTest, BrokenSequenceIsDroppedAndTheByteCounts) {
  EXPECT_EQ(decode("\033[1;5\003"), Keys{"\003"});
  // An ESC in the middle of a sequence starts a new one, so ESC O A is read from its beginning and
  // gives the up arrow.
  EXPECT_EQ(decode("\033[1;\033OA"), Keys{scan(72)});
  // Inside a string an ESC could be the first half of the terminator ESC \. Here a [ follows
  // instead, so the title is dropped and ESC [ B is decoded as the down arrow.
  EXPECT_EQ(decode("\033]0;tit\033[B"), Keys{scan(80)});
  EXPECT_EQ(decode("\033\xc3\xa9"), (Keys{"\033", "\x82"}));  // no Alt key: a lone Escape
}

TEST(KeyDecoderTest, OverlongSequenceIsSkippedToItsEnd) {
  // However long the run of digits, the decoder must go on looking for the final byte. Giving up
  // at some length limit would turn the remaining digits into keys.
  EXPECT_EQ(decode("\033[" + std::string(100000, '1') + "~x"), Keys{"x"});
  // While skipping, an ESC still cuts the sequence off and opens the next one, here Alt+y.
  EXPECT_EQ(decode("\033[" + std::string(1000, ';') + "\033y"), Keys{scan(21)});
  EXPECT_EQ(decode("\033]" + std::string(100000, 'a') + "\007x"), Keys{"x"});
}

// Bytes that arrive together, all stamped with the same time.
struct Chunk {
  Millis at;
  std::string bytes;
};

struct TimedRow {
  const char* name;
  // In order of time; the time of the last chunk is the base for the closing tick.
  std::vector<Chunk> chunks;
  Keys keys;
};

TEST(KeyDecoderTest, EscapeIsToldFromSequencesByTime) {
  const Millis t = 1000;
  // ESC followed by just O, [ or P may be an Alt key or the start of a longer sequence, and
  // silence decides for the Alt key. One more byte, as in ESC [ 1 or ESC [ [, rules that out, so
  // silence then drops the whole. The split rows need a timeout above 40, the longest gap inside
  // them.
  const TimedRow rows[] = {
      {"lone escape", {{t, "\033"}}, {"\033"}},
      {"escape, then a letter in time: alt", {{t, "\033"}, {t + kWait - 1, "y"}}, {scan(21)}},
      {"escape, then a letter too late", {{t, "\033"}, {t + kWait, "y"}}, {"\033", "y"}},
      {"escape escape", {{t, "\033\033"}}, {"\033", "\033"}},
      {"escape before a sequence", {{t, "\033\033[A"}}, {"\033", scan(72)}},
      {"split CSI", {{t, "\033["}, {t + 40, "1;5"}, {t + 80, "A"}}, {scan(141)}},
      {"unfinished CSI dropped whole", {{t, "\033[1"}, {t + kWait, "x"}}, {"x"}},
      {"unfinished Linux key dropped", {{t, "\033[["}, {t + kWait, "x"}}, {"x"}},
      {"ESC O then silence: alt+O", {{t, "\033O"}, {t + kWait, "x"}}, {scan(24), "x"}},
      {"ESC [ then silence: alt+[", {{t, "\033["}}, {scan(26)}},
      {"ESC P then silence: alt+P", {{t, "\033P"}}, {scan(25)}},
      {"split OSC", {{t, "\033]11;rgb:"}, {t + 40, "ffff\007"}, {t + 45, "x"}}, {"x"}},
      {"unterminated OSC ends by time", {{t, "\033]0;ti"}, {t + kWait, "x"}}, {"x"}},
      {"split UTF-8", {{t, "\xc3"}, {t + 10, "\xa9"}}, {"\x82"}},
      {"unfinished UTF-8 dropped", {{t, "\xc3"}, {t + kWait, "a"}}, {"a"}},
  };
  for (const TimedRow& row : rows) {
    SCOPED_TRACE(row.name);
    KeyDecoder decoder;
    // No tick comes between the chunks. A byte that arrives too late must settle what was pending
    // by its own time before it is read itself, which is how ESC and a late y become two keys.
    for (const Chunk& chunk : row.chunks) feedAll(decoder, chunk.bytes, chunk.at);
    decoder.tick(row.chunks.back().at + kWait);
    EXPECT_EQ(drain(decoder), row.keys);
  }
}

TEST(KeyDecoderTest, LoneEscapeWaitsForItsDeadline) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed(0x1B, 100);
  // The deadline is the time of the ESC plus the timeout. With nothing pending there is none, as
  // the checks before and after show.
  EXPECT_EQ(decoder.deadline(), 100 + kWait);
  decoder.tick(100 + kWait - 1);
  EXPECT_EQ(decoder.nextKey(), std::nullopt);
  decoder.tick(100 + kWait);
  EXPECT_EQ(decoder.nextKey(), "\033");
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoderTest, CursorReportsNeverBecomeKeys) {
  KeyDecoder decoder;
  // ESC [ 1 ; 2 R has the same shape as the shifted function keys, such as ESC [ 1 ; 2 P for shift
  // F1, yet it must count as row 1, column 2. In the form with ? the first two numbers, 3 and 7,
  // are the position.
  feedAll(decoder, "a\033[12;40Rb\033[1;2R\033[?3;7;1R", 0);
  EXPECT_EQ(drain(decoder), (Keys{"a", "b"}));
  const std::pair<int, int> expected[] = {{12, 40}, {1, 2}, {3, 7}};
  for (auto [row, column] : expected) {
    std::optional<CursorReport> report = decoder.nextCursorReport();
    // The assertion leaves the test when there is no report, so the empty optional is not
    // dereferenced below.
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->row, row);
    EXPECT_EQ(report->column, column);
  }
  EXPECT_FALSE(decoder.nextCursorReport().has_value());
}

TEST(KeyDecoderTest, CursorReportSplitAcrossReads) {
  KeyDecoder decoder;
  // The breaks fall inside the numbers: 2 then 5 must join to row 25, and 8 then 0 to column 80.
  feedAll(decoder, "\033[2", 0);
  feedAll(decoder, "5;8", 30);
  feedAll(decoder, "0R", 60);
  decoder.tick(200);
  EXPECT_EQ(drain(decoder), Keys{});
  std::optional<CursorReport> report = decoder.nextCursorReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->row, 25);
  EXPECT_EQ(report->column, 80);
}

TEST(KeyDecoderTest, TerminalKeysAreMatchedLongestFirst) {
  auto withKeys = [] {
    return KeyDecoder({
        {"\033OP", scan(68)},   // overrides the built-in F1
        {"\033[M", scan(59)},   // unknown to the built-in forms
        {"\033x", scan(1)},     // a prefix of the next one
        {"\033xy", scan(2)},
        {"\b", "\177"},         // a single byte
    });
  };
  // ESC x is a key and also the start of ESC x y, so it has to wait. With y the longer key wins,
  // with z the shorter one comes out and z follows as its own key, and with silence the shorter
  // one comes out alone.
  const Row rows[] = {
      {"override", "\033OP", {scan(68)}},
      {"own sequence", "\033[M", {scan(59)}},
      {"longest match", "\033xy", {scan(2)}},
      {"shorter match", "\033xz", {scan(1), "z"}},
      {"shorter match then silence", "\033x", {scan(1)}},
      {"single byte", "\b", {"\177"}},
      {"built-in forms still work", "\033OQ\033[A", {scan(60), scan(72)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode(row.bytes, withKeys()), row.keys);
  }
}

TEST(KeyDecoderTest, Utf8CharactersBecomeCodePage437Bytes) {
  // C3 A9 is U+00E9, which code page 437 holds at 82h. A character without a place there gives
  // nothing, and neither do malformed bytes: C0 AF must not pass for the slash it would spell.
  // When a lead byte is followed by something other than a continuation, only the lead is lost, so
  // the bracket after C3 still counts.
  const Row rows[] = {
      {"e acute", "\xc3\xa9", {"\x82"}},
      {"u umlaut", "\xc3\xbc", {"\x81"}},
      {"box line", "\xe2\x94\x82", {"\xb3"}},
      {"no such glyph", "\xe2\x82\xac", {}},
      {"four bytes, no glyph", "\xf0\x9f\x98\x80", {}},
      {"stray continuation", "\x80", {}},
      {"invalid byte", "\xff", {}},
      {"overlong form", "\xc0\xaf", {}},
      {"surrogate", "\xed\xa0\x80", {}},
      {"lead without continuation", "\xc3(", {"("}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Builds the expected list in place: a copy of the row's keys with x at the end, which shows
    // that the character took no byte too many.
    EXPECT_EQ(decode(row.bytes + "x"), [&] {
      Keys keys = row.keys;
      keys.push_back("x");
      return keys;
    }());
  }
}

TEST(KeyDecoderTest, WithoutUtf8HighBytesAreKeys) {
  // With false as the second argument, high bytes are neither joined nor translated: three bytes
  // in, the same three out as separate keys.
  EXPECT_EQ(decode("\xc3\xa9\x82", KeyDecoder({}, false)), (Keys{"\xc3", "\xa9", "\x82"}));
}

TEST(KeyDecoderTest, DiscardDropsWaitingKeysAndTheSequenceInProgress) {
  KeyDecoder decoder;
  feedAll(decoder, "ab\033[1;", 0);
  // Discarding drops the waiting a and b but must not forget the position inside ESC [ 1 ;.
  // Otherwise the 5 and the A that follow would come out as typed keys.
  decoder.discardKeys();
  EXPECT_EQ(decoder.nextKey(), std::nullopt);
  feedAll(decoder, "5Ay", 10);  // the tail of the sequence, then a new key
  EXPECT_EQ(drain(decoder), Keys{"y"});
}

TEST(KeyDecoderTest, DiscardDropsAPendingEscape) {
  KeyDecoder decoder;
  decoder.feed(0x1B, 0);
  decoder.discardKeys();
  // The timeout passes without giving an Escape, and it also ends the wait, so the n below is a
  // plain n and not Alt+n.
  decoder.tick(kWait);
  decoder.feed('n', kWait + 1);
  EXPECT_EQ(drain(decoder), Keys{"n"});
}

TEST(KeyDecoderTest, DiscardKeepsCursorReports) {
  KeyDecoder decoder;
  feedAll(decoder, "\033[3;4Rq\033[5;", 0);
  decoder.discardKeys();
  // Completes the report that was half read when the keys were discarded. It must count like the
  // one already waiting, giving rows 3 and 5, while the q typed between them is gone.
  feedAll(decoder, "6R", 10);
  EXPECT_EQ(drain(decoder), Keys{});
  for (int row : {3, 5}) {
    std::optional<CursorReport> report = decoder.nextCursorReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->row, row);
  }
}

TEST(KeyDecoderTest, AFloodOfKeysIsBoundedAndKeepsTheOldest) {
  KeyDecoder decoder;
  const std::size_t fed = 1'000'000;
  for (std::size_t i = 0; i < fed; ++i) decoder.feed(static_cast<std::uint8_t>('a' + i % 26), 0);
  Keys keys = drain(decoder);
  // The exact limit is left open: fewer keys than were fed, but at least one full alphabet for the
  // check below.
  ASSERT_LT(keys.size(), fed);
  ASSERT_GE(keys.size(), 26u);
  // The first 26 keys must be a to z from the start of the flood, so what comes in past the limit
  // is dropped and not what was already waiting.
  for (std::size_t i = 0; i < 26; ++i) EXPECT_EQ(keys[i], Text(1, static_cast<char>('a' + i)));
}

// --- mouse reports ---

struct MouseFormName {
  MouseForm form;
  // Also becomes part of the test name, so it must be unique and made of letters, digits and
  // underscores, as GoogleTest demands.
  const char* name;
};

// GoogleTest finds this overload through the type's namespace and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const MouseFormName& form, std::ostream* out) { *out << form.name; }

constexpr MouseFormName kMouseForms[] = {
    {MouseForm::kPlainXterm, "PlainXterm"}, {MouseForm::kPlainWrapped, "PlainWrapped"},
    {MouseForm::kUtf8, "Utf8"},             {MouseForm::kSgrPress, "SgrPress"},
    {MouseForm::kSgrRelease, "SgrRelease"}, {MouseForm::kUrxvt, "Urxvt"},
};

// Button codes: left press, release, drag, motion with no button, wheel up
// and down, Shift+Ctrl+left press, the eighth button.
constexpr int kButtons[] = {0, 3, 32, 35, 64, 65, 20, 128};

// How the bytes of a run of reports arrive.
enum class Arrival {
  kOneBurst,      // back to back, as pointer motion sends them
  kSlowLink,      // every byte just under the timeout after the one before
  kEachThenQuiet  // one report, then silence up to the timeout
};

// The mouse tests loop over this list, so a new enumerator is not tested until it is added here.
constexpr Arrival kArrivals[] = {Arrival::kOneBurst, Arrival::kSlowLink, Arrival::kEachThenQuiet};

const char* arrivalName(Arrival arrival) {
  switch (arrival) {
    case Arrival::kOneBurst: return "one burst";
    case Arrival::kSlowLink: return "slow link";
    case Arrival::kEachThenQuiet: return "each then quiet";
  }
  return "";
}

// Feeds reports and checks after each one that nothing came out; the first
// one that gives a key or a cursor report fails the test with its cell.
class MouseFeed {
 public:
  explicit MouseFeed(Arrival arrival) : arrival_(arrival) {}

  // Returns true when the report gave nothing. On a failure it records one and returns false, so
  // that the loops can stop there and not log tens of thousands more.
  bool report(const std::string& bytes, int column, int row) {
    for (char c : bytes) {
      // Time moves on before each byte, so the gap between two reports is just under the timeout
      // as well, and the tick must not end a report early.
      if (arrival_ == Arrival::kSlowLink) {
        now_ += kWait - 1;
        decoder_.tick(now_);
      }
      decoder_.feed(static_cast<std::uint8_t>(c), now_);
    }
    // Here the tick lands exactly on the limit, with the report complete: the silence must not
    // turn any of its bytes into keys.
    if (arrival_ == Arrival::kEachThenQuiet) {
      now_ += kWait;
      decoder_.tick(now_);
    }
    // Drained after each report, so that keys are blamed on the cell being sent and not on a much
    // later one.
    const Keys keys = drain(decoder_);
    const bool cursorReport = decoder_.nextCursorReport().has_value();
    if (keys.empty() && !cursorReport) return true;
    ADD_FAILURE() << "the report " << testing::PrintToString(bytes) << " at column " << column
                  << ", row " << row << " gave the keys " << testing::PrintToString(keys)
                  << (cursorReport ? " and a cursor report" : "");
    return false;
  }

  // Once the reports have stopped, a y typed after them comes out alone.
  void expectKeyAfterwards() {
    // Some plain reports could still go on as longer UTF-8 ones. The full timeout closes such a
    // report first, so that the y cannot be taken as one more of its bytes.
    now_ += kWait;
    decoder_.tick(now_);
    decoder_.feed('y', now_);
    EXPECT_EQ(drain(decoder_), Keys{"y"});
    EXPECT_EQ(decoder_.deadline(), std::nullopt);
  }

 private:
  Arrival arrival_;
  KeyDecoder decoder_;
  Millis now_ = 1000;
};

class MouseReportForm : public ::testing::TestWithParam<MouseFormName> {};

// Every cell of an 80x25 and a 255x255 screen, for each button that
// matters and each way the bytes can arrive: no report gives a key.
TEST_P(MouseReportForm, NoCellOfTheScreenGivesAKey) {
  const MouseForm form = GetParam().form;
  struct Screen {
    int columns;
    int rows;
  };
  // For one form this makes 2000 + 65025 cells, times 8 buttons and 3 arrivals: 1,608,600 reports.
  // Work added inside the loops is multiplied by that.
  for (Screen screen : {Screen{80, 25}, Screen{255, 255}}) {
    for (int button : kButtons) {
      for (Arrival arrival : kArrivals) {
        SCOPED_TRACE(std::to_string(screen.columns) + "x" + std::to_string(screen.rows) +
                     ", button " + std::to_string(button) + ", " + arrivalName(arrival));
        // A new decoder for each combination, but the same one for all its cells, so the reports
        // follow one another as in real use.
        MouseFeed feed(arrival);
        bool clean = true;
        for (int row = 1; clean && row <= screen.rows; ++row) {
          for (int column = 1; clean && column <= screen.columns; ++column) {
            clean = feed.report(mouseReport(form, button, column, row), column, row);
          }
        }
        feed.expectKeyAfterwards();
      }
    }
  }
}

// Wider than the plain form reaches, up to 2047 columns and rows: the UTF-8
// form then takes three bytes a field, the others long numbers.
TEST_P(MouseReportForm, FarCoordinatesGiveNoKey) {
  const MouseForm form = GetParam().form;
  for (Arrival arrival : kArrivals) {
    SCOPED_TRACE(arrivalName(arrival));
    MouseFeed feed(arrival);
    bool clean = true;
    // The first report walks the falling diagonal, from column 1, row 2047 to column 2047, row 1,
    // which pairs short fields with long ones. The second, motion with no button, has equal column
    // and row. Neither coordinate leaves the range 1 to 2047.
    for (int n = 1; clean && n <= 2047; ++n) {
      clean = feed.report(mouseReport(form, 0, n, 2048 - n), n, 2048 - n) &&
              feed.report(mouseReport(form, 35, n, n), n, n);
    }
    feed.expectKeyAfterwards();
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, MouseReportForm, ::testing::ValuesIn(kMouseForms),
                         [](const ::testing::TestParamInfo<MouseFormName>& param) {
                           // Gives test names that end in the form, such as Utf8, where the
                           // default would be a bare index.
                           return std::string(param.param.name);
                         });

// Every button byte of the plain forms, at the cells whose bytes spell the
// answers: column 57 is Y, 46 N, 89 y and 78 n.
TEST(KeyDecoderMouseTest, EveryPlainButtonByteAtTheAnswerCellsGivesNoKey) {
  // A plain field is the coordinate plus 32: 57 + 32 = 89 is Y, 46 + 32 = 78 is N, 89 + 32 = 121
  // is y and 78 + 32 = 110 is n.
  const int answers[] = {57, 46, 89, 78};
  for (Arrival arrival : kArrivals) {
    SCOPED_TRACE(arrivalName(arrival));
    MouseFeed feed(arrival);
    bool clean = true;
    // All 256 values, so the button byte is also 0 and even ESC. Inside a report that ESC must not
    // open a sequence, or the Y and N after it would come out as keys.
    for (int byte = 0; clean && byte <= 255; ++byte) {
      for (int column : answers) {
        for (int row : answers) {
          std::string bytes = "\033[M" + std::string(1, static_cast<char>(byte)) +
                              plainField(32 + column, false) + plainField(32 + row, false);
          // Once a report has failed, the short circuit keeps the remaining inner rounds from
          // feeding any more.
          clean = clean && feed.report(bytes, column, row);
        }
      }
    }
    feed.expectKeyAfterwards();
  }
}

// A key typed after a report comes out: at once when the report cannot go
// on, after the timeout when its bytes could still begin a longer UTF-8
// report.
TEST(KeyDecoderMouseTest, AKeyAfterAReportComesOut) {
  const Millis t = 1000;
  // After ESC [ M the plain form has three bytes, so in the first row blank, Y and dot are the
  // report and y is a key. Blank, C3, A9 is a full plain report but also a button and one UTF-8
  // field, so the decoder must wait: C4 80 completes the UTF-8 reading, while an ESC or a pause
  // settles for the plain one.
  const TimedRow rows[] = {
      {"plain, same burst", {{t, "\033[M Y.y"}}, {"y"}},
      {"plain with a wrapped control byte, same burst", {{t, "\033[M \r(Y"}}, {"Y"}},
      {"plain, high bytes no UTF-8 starts with, same burst", {{t, "\033[M \x80\xc1y"}}, {"y"}},
      {"plain, lead then no continuation, same burst", {{t, "\033[M\xc3\xc3 y"}}, {"y"}},
      {"plain, reads as UTF-8 so far, then a pause", {{t, "\033[M \xc3\xa9"}, {t + kWait, "y"}},
       {"y"}},
      {"plain, then the next report in the burst", {{t, "\033[M \xc3\xa9\033[M YNn"}}, {"n"}},
      {"UTF-8, same burst", {{t, "\033[M \xc3\xa9\xc4\x80y"}}, {"y"}},
      {"UTF-8, a coordinate past its reach as 0", {{t, "\033[M \xc3\xa9\0y"s}}, {"y"}},
      {"UTF-8, three bytes a field", {{t, "\033[M\xe0\xa0\x80\xe0\xa0\x80\xe0\xa0\x80y"}}, {"y"}},
      {"SGR press", {{t, "\033[<0;57;46My"}}, {"y"}},
      {"SGR release", {{t, "\033[<0;57;46mn"}}, {"n"}},
      {"urxvt", {{t, "\033[32;57;46My"}}, {"y"}},
      {"report, then an arrow", {{t, "\033[M#YN\033[A"}}, {scan(72)}},
      {"keypad enter is no report", {{t, "\033OMy"}}, {"\r", "y"}},
      {"report cut short by a pause goes whole", {{t, "\033[M Y"}, {t + kWait, "n"}}, {"n"}},
      {"a report byte after the pause is a key", {{t, "\033[M"}, {t + kWait, "Y"}}, {"Y"}},
  };
  for (const TimedRow& row : rows) {
    SCOPED_TRACE(row.name);
    KeyDecoder decoder;
    for (const Chunk& chunk : row.chunks) feedAll(decoder, chunk.bytes, chunk.at);
    // Checked before the tick, so the key must come out from the bytes and their times alone; the
    // tick below may add nothing.
    EXPECT_EQ(drain(decoder), row.keys) << "before any pause";
    decoder.tick(row.chunks.back().at + kWait);
    EXPECT_EQ(drain(decoder), Keys{});
    EXPECT_EQ(decoder.deadline(), std::nullopt);
  }
}

// A report half read when the type-ahead is discarded still runs to its
// end: its tail gives no key.
TEST(KeyDecoderMouseTest, DiscardInsideAReportDropsItsTail) {
  for (const std::string& report : {"\033[M YN"s, "\033[M \xc3\xa9\xc3\xa9"s, "\033[<0;57;46M"s}) {
    // Cuts at each place inside the report, from after the ESC to before the last byte. The six
    // bytes of the first report give five cuts.
    for (std::size_t cut = 1; cut < report.size(); ++cut) {
      SCOPED_TRACE(testing::PrintToString(report) + " cut at " + std::to_string(cut));
      KeyDecoder decoder;
      feedAll(decoder, report.substr(0, cut), 0);
      decoder.discardKeys();
      feedAll(decoder, report.substr(cut), 10);
      // Comes a full timeout after the tail, so a report that could still have gone on is closed
      // by then and the n counts as typed.
      decoder.feed('n', 10 + kWait);
      EXPECT_EQ(drain(decoder), Keys{"n"});
    }
  }
}

// A terminal whose own string for a key is ESC [ M still gets that key
// when nothing follows within the timeout.
TEST(KeyDecoderMouseTest, ATerminalKeyOfEscBracketMStillWorks) {
  KeyDecoder decoder({{"\033[M", scan(59)}});
  feedAll(decoder, "\033[M", 0);
  decoder.tick(kWait);
  decoder.feed('y', kWait);
  EXPECT_EQ(drain(decoder), (Keys{scan(59), "y"}));
  // The same decoder with the same key string: three more bytes arriving in time make it a mouse
  // report, so neither scan(59) nor Y and N may come out.
  feedAll(decoder, "\033[M YN", 10 * kWait);
  EXPECT_EQ(drain(decoder), Keys{});
}

}  // namespace
}  // namespace talvik
