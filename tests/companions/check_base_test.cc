// talvik-check on the rest of the message base: the index against the
// headers (after an undelete whose re-index did not run, too), each deleted
// message's first lines and why it cannot come back whole, files that are
// missing, and text shown as talvik shows it in each locale.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/message_base_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/strace_runs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"
#include "message_header.h"

namespace talvik::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Environment = std::vector<std::string>;

// The installation's stand-in ramsg is none of talvik's own.
const std::string kReady =
    "ready: talvik would find the base and could write it, and would then run ramsg index; that "
    "ramsg is not one of talvik's, so the check cannot tell whether it rebuilds the index";
// "@" stands for the installation's root (see rooted).
const std::string kByHand = "run RA='C:\\RA' TALVIK_DRIVE_C='@/c' '@/bin/ramsg' index";
// Strings at namespace scope in one file are initialised in the order they are defined, so kByHand
// has to stay above this line. The "@" it brings along is still in the result, which must go
// through rooted before it is compared with real output.
const std::string kReindexFix =
    "not ready: the board's index does not agree with MSGHDR.BBS: " + kByHand;
// `hidden` is the count with its noun, "1 message" or "65535 messages", so the caller picks
// singular or plural. This verdict is for live headers the index marks deleted; other
// disagreements get kReindexFix. The "@" is still in the result.
std::string rebuildFix(const std::string& hidden) {
  return "not ready: the board's index was not rebuilt after an undelete and still hides " +
         hidden + ": " + kByHand;
}

// "@" in an expected line stands for the installation's root.
// The lines that start with `prefix`, in order.
std::vector<std::string> linesStarting(const ProgramResult& result, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : linesOf(result.out)) {
    // rfind with position 0 can match at the start of the line and nowhere else, so this is a
    // starts-with test that does not search the rest of the line. An empty prefix would match
    // every line.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// The lines from the one that starts with `first` up to the one before
// that which starts with `next`.
std::vector<std::string> section(const ProgramResult& result, const std::string& first,
                                 const std::string& next) {
  const std::vector<std::string> lines = linesOf(result.out);
  // The inner lambda keeps its own copy of the prefix, so the predicate stays valid after `starts`
  // has returned.
  auto starts = [](const std::string& prefix) {
    return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
  };
  // If no line starts with `first`, `from` is the end, the next search has nothing to look
  // through, and the result is empty. An expected list that is not empty then fails instead of
  // passing by accident.
  const auto from = std::find_if(lines.begin(), lines.end(), starts(first));
  // The search begins at `from`, so a line with the `next` prefix further up does not cut the
  // section short. If `next` does not follow, the section runs to the last line of the output.
  const auto to = std::find_if(from, lines.end(), starts(next));
  // Two iterators cannot turn into strings, so the braces pick the vector's range constructor. The
  // lines are copied out before the local vector they point into goes away.
  return {from, to};
}

// LC_ALL outranks LC_CTYPE, and both outrank LANG. An empty value counts as unset, so emptying the
// first two lets LANG decide whatever the environment held before. `env` is a copy; the caller's
// stays as it was.
Environment inLocale(Environment env, const std::string& locale) {
  env = withEntry(env, "LC_ALL", "");
  env = withEntry(env, "LC_CTYPE", "");
  setEntry(env, "LANG", locale);
  return env;
}

// Whether `name` is installed with the character set `codeset`.
bool localeInstalled(const char* name, const char* codeset) {
  // newlocale returns null for a name that is not installed, which the test below takes as a plain
  // no.
  locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr);
  // The name alone is not enough: a locale may be installed under it with another character set,
  // and the expected bytes in the tests would then be wrong. The comparison comes before
  // freelocale because the codeset string belongs to the locale object.
  const bool installed =
      locale != nullptr && std::strcmp(nl_langinfo_l(CODESET, locale), codeset) == 0;
  // freelocale may not be given a null locale, so the failed case has to skip it.
  if (locale != nullptr) freelocale(locale);
  return installed;
}

// talvik-check on a whole base, as the board writes it.
class Base : public MessageBaseFixture {
 public:
  using MessageBaseFixture::MessageBaseFixture;

  // The program reads what is on disk, so a test changes `files` first, then calls write(), then
  // this. A change made to `files` after write() would not be seen.
  ProgramResult check(const Environment& env) {
    return runProgram({TALVIK_CHECK_BINARY}, env, installation.dir().path("work"));
  }
  ProgramResult check() { return check(installation.environment()); }
};

// Both arguments are taken by value and moved on, so a caller can pass a shared constant such as
// kLiveHeader, which is copied and stays unchanged for the next message.
demo::BoardMessage message(demo::HeaderFields header, std::string text, bool received = false) {
  return boardMessage(std::move(header), std::move(text), received);
}

// Works on its own copy of the header, so kLiveHeader can be readdressed for one message without
// touching the others built from it.
demo::HeaderFields to(demo::HeaderFields header, const std::string& recipient, std::uint8_t area) {
  header.to = recipient;
  header.area = area;
  return header;
}

// Record 1 live, record 2 deleted, record 3 live in another area.
std::vector<demo::BoardMessage> threeMessages() {
  // The figures the index tests rely on follow from this: numbers 1 to 3, 2 live messages, one of
  // them in area 1 and one in area 7. Changing a message here changes the expected lines in those
  // tests.
  return {message(kLiveHeader, "Still here.\r"), message(kDeletedHeader, "Gone for good?\r"),
          message(to(kLiveHeader, "Carla", 7), "Hello Carla.\r")};
}

// Overwrites one MSGTOIDX.BBS record, a length byte and then the name in a field of 36 bytes. The
// name may have at most 35 characters: a longer one would make the entry grow and push every later
// record out of place.
void setName(std::string& toIndex, int record, const std::string& name) {
  // Starting from zeros clears what is left of a longer name that stood there. "Bert" becomes the
  // byte 4, the four letters and 31 zeros.
  std::string entry(36, '\0');
  entry[0] = static_cast<char>(name.size());
  entry.replace(1, name.size(), name);
  // Records count from 1 while offsets count from 0, so record 3 replaces bytes 72 to 107. The
  // record has to exist already, as replace throws when the offset lies past the end.
  toIndex.replace(static_cast<std::size_t>(record - 1) * 36, 36, entry);
}

// --- the demo ---

TEST(CheckBaseDemo, ShowsEachDeletedMessagesTextAndAnIndexThatAgrees) {
  TempDir dir;
  const std::string root = dir.path();
  ASSERT_EQ(makeDemoWithStandIn(root), 0);
  const ProgramResult check = runProgram({TALVIK_CHECK_BINARY}, installationEnvironment(root), root);
  EXPECT_EQ(check.exitStatus, 0) << check.out;
  // The sizes follow from the demo's 6 messages: 6 records of 3 bytes make 18, 6 of 36 make 216,
  // and 7 text blocks of 256 make 1792. MSGINFO.BBS has 406 whatever the number of messages: three
  // words, then one word for each of 200 areas.
  const std::vector<std::string> expected = {
      "MSGIDX.BBS: C:\\RA\\MSGBASE\\MSGIDX.BBS -> @/c/ra/msgbase/msgidx.bbs, a file of 18 bytes, "
      "readable, writable",
      "MSGTOIDX.BBS: C:\\RA\\MSGBASE\\MSGTOIDX.BBS -> @/c/ra/msgbase/msgtoidx.bbs, a file of 216 "
      "bytes, readable, writable",
      "MSGINFO.BBS: C:\\RA\\MSGBASE\\MSGINFO.BBS -> @/c/ra/msgbase/msginfo.bbs, a file of 406 bytes, "
      "readable, writable",
      "MSGTXT.BBS: C:\\RA\\MSGBASE\\MSGTXT.BBS -> @/c/ra/msgbase/msgtxt.bbs, a file of 1792 bytes, "
      "readable, writable",
      "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 6 headers",
      "message: record 2, number 2, area 3, block 1",
      "text: \"Hi Anna,\"",
      "text: \"the door game hangs up whenever two of us play at once.\"",
      "text: \"It worked before the new FOSSIL driver.\"",
      "message: record 4, number 4, area 12, blocks 3 to 4",
      "text: \"> The December nodelist is in the file area now, NODELIST.339.\"",
      "text: \"Thanks Carla, got it. The diff against November is only 40 kB this time,\"",
      "text: \"so the points with slow modems can fetch the diff instead of the whole list,\"",
      "message: record 6, number 6, area 5, block 6",
      "warning: record 6 is marked as unsent netmail: undeleting it may send it out again",
      "text: \"Hello all,\"",
      "text: \"does anyone have an init string for the new 14k4 modem on node 2?\"",
      "text: \"Frank\"",
  };
  // The root is a fresh temporary folder on each run, so the paths can be filled in only now.
  std::vector<std::string> rootedLines;
  for (const std::string& line : expected) rootedLines.push_back(rooted(line, root));
  // The whole stretch is compared in order, so an additional line anywhere between the file list
  // and the index command fails the test, as a missing one does.
  EXPECT_THAT(section(check, "MSGIDX.BBS:", "index command:"), ElementsAreArray(rootedLines))
      << check.out;
  EXPECT_EQ(lastLine(check), kReady);
}

// The stand-in ramsg rebuilds nothing, so talvik's own undelete leaves the
// demo's index as a failed re-index would: that is the first thing to fix,
// before a header file that this user could not write.
TEST(CheckBaseDemo, AfterAnUndeleteWithoutReindexTheLastLineSaysRamsgIndex) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // reachable by the unprivileged user
  const std::string root = dir.path();
  ASSERT_EQ(makeDemoWithStandIn(root), 0);
  const Environment env = installationEnvironment(root);
  // One answer for each of the demo's deleted messages, records 2, 4 and 6: yes to the first, no
  // to the other two. That is why the lines below name record 2 and no other.
  dir.write("answers", "ynn");
  const ProgramResult talvik = runProgram({TALVIK_BINARY}, env, root, dir.path("answers"));
  // The rest of the test rests on exactly one undelete having happened. Without this stop, a
  // failed undelete would show up later as a puzzling mismatch in the index lines.
  ASSERT_THAT(talvik.out, HasSubstr(" Undeleted  1  File(s)"));

  // MSGINFO.BBS still has the 3 live messages from before the undelete, while the headers now have
  // 4. Area 3 is record 2's area, which had no live message until then. The range stays 1 to 5
  // because record 6, the last one, is still deleted.
  const std::vector<std::string> expected = {
      "index: record 2, not deleted: MSGIDX.BBS marks it deleted; MSGTOIDX.BBS holds \"* Deleted *\"",
      "index: MSGINFO.BBS counts 3 live messages, numbers 1 to 5; the headers hold 4, numbers 1 to 5",
      "index: MSGINFO.BBS counts 0 live messages in area 3; the headers hold 1",
      "problem: the index disagrees with MSGHDR.BBS at 1 of 6 headers, and in its totals: 1 header "
      "that is not deleted is still marked deleted there, as after an undelete whose \"ramsg "
      "index\" did not run, so the board still hides that message",
  };
  ::chmod(dir.path("c/ra/msgbase/msghdr.bbs").c_str(), 0444);
  ::chmod(dir.path("c/ra/config.ra").c_str(), 0666);
  // An empty otherProblem means that the row expects no particular problem besides the index's; it
  // does not assert that there is none.
  struct Row {
    const char* label;
    std::vector<std::string> argv;
    std::string otherProblem;  // how a problem found before the index's begins
  };
  const Row rows[] = {
      {"as the sysop", {TALVIK_CHECK_BINARY}, ""},
      {"as a user who cannot write MSGHDR.BBS", asUnprivileged({TALVIK_CHECK_BINARY}),
       "problem: you cannot write MSGHDR.BBS"},
  };
  // Both rows look at the same installation one after the other. That works because the check
  // writes nothing, so the second run meets the same stale index as the first.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ProgramResult check = runProgram(row.argv, env, root);
    EXPECT_EQ(check.exitStatus, 1);
    // The "problem:" line that sums up the index follows directly after the index lines, so the
    // section up to the first message takes it in as well.
    EXPECT_THAT(section(check, "index:", "message:"), ElementsAreArray(expected)) << check.out;
    if (!row.otherProblem.empty()) {
      EXPECT_THAT(linesStarting(check, row.otherProblem), Not(IsEmpty())) << check.out;
    }
    // The same last line is expected in both rows. For the unprivileged user the unwritable
    // MSGHDR.BBS is reported too, yet the index fix still has to win the last line.
    EXPECT_EQ(lastLine(check), rooted(rebuildFix("1 message"), root));
  }
}

// --- the index against the headers ---

TEST(CheckBaseIndex, EachDisagreementIsNamedAndItsFixIsRamsgIndex) {
  // `change` edits the files in memory before they are written. `lines` is the complete list, so a
  // row also proves that one fault does not set off reports about the other files.
  struct Row {
    const char* label;
    std::function<void(demo::MessageBaseFiles&)> change;
    std::vector<std::string> lines;  // every index: line, in order
    std::string verdict;
  };
  const std::string agree = "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 3 headers";
  // The offsets follow the record layouts. A MSGIDX.BBS record is a word for the number and a byte
  // for the area, so offset 0 is record 1's number, 2 its area and 3 record 2's number.
  // MSGINFO.BBS has the lowest number at 0, the highest at 2, the live count at 4 and then a word
  // for each area: area 7 is at 6 + 2 * 6 = 18 and area 200 at 404.
  const Row rows[] = {
      {"as the board wrote it", [](demo::MessageBaseFiles&) {}, {agree}, kReady},
      {"a live header's number", [](demo::MessageBaseFiles& f) { demo::putWord(f.index, 0, 9); },
       {"index: record 1, not deleted: MSGIDX.BBS holds number 9, the header 1"}, kReindexFix},
      {"a live header's area", [](demo::MessageBaseFiles& f) { f.index[2] = 5; },
       {"index: record 1, not deleted: MSGIDX.BBS holds area 5, the header 1"}, kReindexFix},
      {"a deleted header's number", [](demo::MessageBaseFiles& f) { demo::putWord(f.index, 3, 2); },
       {"index: record 2, deleted: MSGIDX.BBS holds number 2, not FFFFh for a deleted one"},
       kReindexFix},
      {"a deleted header's recipient", [](demo::MessageBaseFiles& f) { setName(f.toIndex, 2, "Bert"); },
       {"index: record 2, deleted: MSGTOIDX.BBS holds \"Bert\", not \"* Deleted *\""}, kReindexFix},
      {"another recipient", [](demo::MessageBaseFiles& f) { setName(f.toIndex, 3, "Dora"); },
       {"index: record 3, not deleted: MSGTOIDX.BBS holds \"Dora\", the header \"Carla\""},
       kReindexFix},
      {"the recipient in other letters' case",
       [](demo::MessageBaseFiles& f) { setName(f.toIndex, 3, "CARLA"); }, {agree}, kReady},
      {"a received message", [](demo::MessageBaseFiles& f) { setName(f.toIndex, 3, "* Received *"); },
       {agree}, kReady},
      {"a live header marked deleted in both",
       [](demo::MessageBaseFiles& f) {
         // FFFFh in place of the number is how MSGIDX.BBS marks a deleted message. Together with
         // the name set next it gives what an undelete without a re-index leaves behind, so the
         // row expects the rebuildFix verdict and a single line that joins both files' findings.
         demo::putWord(f.index, 0, 0xFFFF);
         setName(f.toIndex, 1, "* Deleted *");
       },
       {"index: record 1, not deleted: MSGIDX.BBS marks it deleted; MSGTOIDX.BBS holds "
        "\"* Deleted *\""},
       rebuildFix("1 message")},
      {"a live header marked deleted in MSGTOIDX.BBS alone",
       [](demo::MessageBaseFiles& f) { setName(f.toIndex, 3, "* Deleted *"); },
       {"index: record 3, not deleted: MSGTOIDX.BBS holds \"* Deleted *\""}, rebuildFix("1 message")},
      {"MSGIDX.BBS a record short", [](demo::MessageBaseFiles& f) { f.index.resize(6); },
       {"index: MSGIDX.BBS holds 2 records of 3 bytes for 3 headers"}, kReindexFix},
      {"MSGTOIDX.BBS with a partial record more",
       [](demo::MessageBaseFiles& f) { f.toIndex += "abcde"; },
       {"index: MSGTOIDX.BBS holds 3 records of 36 bytes and 5 bytes more for 3 headers"},
       kReindexFix},
      {"MSGINFO.BBS's live count", [](demo::MessageBaseFiles& f) { demo::putWord(f.info, 4, 1); },
       {"index: MSGINFO.BBS counts 1 live message, numbers 1 to 3; the headers hold 2, numbers 1 "
        "to 3"},
       kReindexFix},
      {"MSGINFO.BBS's highest number", [](demo::MessageBaseFiles& f) { demo::putWord(f.info, 2, 2); },
       {"index: MSGINFO.BBS counts 2 live messages, numbers 1 to 2; the headers hold 2, numbers 1 "
        "to 3"},
       kReindexFix},
      {"MSGINFO.BBS's count of an area",
       [](demo::MessageBaseFiles& f) { demo::putWord(f.info, 6 + 2 * 6, 0); },
       {"index: MSGINFO.BBS counts 0 live messages in area 7; the headers hold 1"}, kReindexFix},
      {"MSGINFO.BBS's count of area 200",
       [](demo::MessageBaseFiles& f) { demo::putWord(f.info, 6 + 2 * 199, 1); },
       {"index: MSGINFO.BBS counts 1 live message in area 200; the headers hold 0"}, kReindexFix},
      {"MSGINFO.BBS cut short", [](demo::MessageBaseFiles& f) { f.info.resize(6); },
       {"index: MSGINFO.BBS holds 6 bytes, not the 406 of its totals"}, kReindexFix},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row gets a base of its own, so one row's damage cannot carry over into the next.
    Base base(threeMessages());
    row.change(base.files);
    base.write();
    const ProgramResult check = base.check();
    // Any disagreement makes the check exit with 1, and agreement with 0, so the expected status
    // can be derived from the verdict instead of being listed in each row.
    EXPECT_EQ(check.exitStatus, row.verdict == kReady ? 0 : 1);
    EXPECT_THAT(linesStarting(check, "index:"), ElementsAreArray(row.lines)) << check.out;
    // kReady has no "@" in it, so the same call to rooted serves the ready and the not ready rows.
    EXPECT_EQ(lastLine(check), rooted(row.verdict, base.root()));
  }
}

// Writers keep MSGINFO.BBS's lowest and highest number in their own way;
// only the counts show an index that was not rebuilt.
TEST(CheckBaseIndex, EveryConventionForTheLowestAndHighestNumberAgrees) {
  struct Row {
    const char* label;
    std::uint16_t lowest;
    std::uint16_t highest;
    std::uint16_t count;
    std::string line;  // the index: line
  };
  const std::string agree = "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 4 headers";
  // The live numbers here are 2 and 3. The range agrees when its lowest is at most 2 and its
  // highest at least 3, so 0 to 65535 passes, while 3 to 4 fails at the low end and 1 to 2 at the
  // high end. The count must be exactly 2: with 3 the range 1 to 4, fine in another row, is
  // reported as well.
  const Row rows[] = {
      {"the live range", 2, 3, 2, agree},
      {"the range of every header, the deleted ones too", 1, 4, 2, agree},
      {"a highest number kept as a watermark", 2, 9000, 2, agree},
      {"both wider", 0, 65535, 2, agree},
      {"a lowest number above the lowest live one", 3, 4, 2,
       "index: MSGINFO.BBS counts 2 live messages, numbers 3 to 4; the headers hold 2, numbers 2 to 3"},
      {"a highest number below the highest live one", 1, 2, 2,
       "index: MSGINFO.BBS counts 2 live messages, numbers 1 to 2; the headers hold 2, numbers 2 to 3"},
      {"the range of every header, and a live count too high", 1, 4, 3,
       "index: MSGINFO.BBS counts 3 live messages, numbers 1 to 4; the headers hold 2, numbers 2 to 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Numbers 1 to 4, the first and the last deleted.
    Base base({message(kDeletedHeader, "One.\r"), message(kLiveHeader, "Two.\r"),
               message(kLiveHeader, "Three.\r"), message(kDeletedHeader, "Four.\r")});
    // All three leading words are overwritten in every row, so what the fixture itself put there
    // for the range and the count plays no part.
    demo::putWord(base.files.info, 0, row.lowest);
    demo::putWord(base.files.info, 2, row.highest);
    demo::putWord(base.files.info, 4, row.count);
    base.write();
    const ProgramResult check = base.check();
    EXPECT_THAT(linesStarting(check, "index:"), Contains(row.line)) << check.out;
    // The verdict follows from the expected line: a row whose line is `agree` must end ready, and
    // every other one must ask for the re-index.
    EXPECT_EQ(lastLine(check), rooted(row.line == agree ? kReady : kReindexFix, base.root()));
  }
}

// The partial record is a header, read as if padded with zeros, as talvik
// reads it; index files that hold a record for it agree.
TEST(CheckBaseIndex, AHeaderFileThatEndsInAPartialRecordAgreesWithAnIndexThatCountsIt) {
  Base base(threeMessages());
  // The index files keep their three records. A check that counted whole headers alone would find
  // 2 headers and report each index file as a record too long.
  base.files.headers.resize(2 * kHeaderSize + 100);  // the third header up to its To field
  base.write();
  const ProgramResult check = base.check();
  EXPECT_THAT(linesStarting(check, "index:"),
              ElementsAreArray({"index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 3 "
                                "headers"}))
      << check.out;
  EXPECT_EQ(check.exitStatus, 0);
  EXPECT_EQ(lastLine(check), kReady);
}

TEST(CheckBaseIndex, AFloodOfDisagreementsShowsTheFirstFewAndHowManyMore) {
  // With this many records, one line for each disagreement would bury the rest of the report. The
  // test pins where the listing stops.
  std::vector<demo::BoardMessage> messages(65535, message(kLiveHeader, "Hi.\r"));
  Base base(messages);
  // Every header undeleted behind the index's back.
  for (std::size_t at = 0; at < base.files.index.size(); at += 3) demo::putWord(base.files.index, at, 0xFFFF);
  // MSGIDX.BBS is the one file changed. MSGTOIDX.BBS and MSGINFO.BBS still agree with the headers,
  // so the expected lines mention neither recipients nor totals.
  base.write();
  const ProgramResult check = base.check();
  EXPECT_EQ(check.exitStatus, 1);
  std::vector<std::string> expected;
  // The first ten records are listed one by one; the line after them accounts for the other 65535
  // - 10 = 65525.
  for (int record = 1; record <= 10; ++record) {
    expected.push_back("index: record " + std::to_string(record) +
                       ", not deleted: MSGIDX.BBS marks it deleted");
  }
  expected.push_back("index: and 65525 more records whose index entries disagree");
  EXPECT_THAT(linesStarting(check, "index:"), ElementsAreArray(expected));
  // The verdict counts all the hidden messages, including those that the listing left out.
  EXPECT_EQ(lastLine(check), rooted(rebuildFix("65535 messages"), base.root()));
}

// --- each deleted message's text ---

TEST(CheckBaseText, AMessageThatCannotComeBackWholeSaysWhy) {
  // The area stands apart from `change` because it goes into the header before the base is built,
  // while `change` patches header words in the finished files.
  struct Row {
    const char* label;
    std::uint8_t area;
    std::function<void(Base&)> change;  // of record 2, the deleted one
    std::vector<std::string> lines;     // its message and text lines
  };
  // The base has two text blocks: block 0 belongs to the live record 1 and block 1 to the deleted
  // record 2. A message's last block is its start plus its count less one, so start 1 with 3
  // blocks gives 1 to 3, past the end. Blocks that do exist are still shown, even for a broken
  // message.
  const Row rows[] = {
      {"whole", 1, [](Base&) {},
       {"message: record 2, number 2, area 1, block 1", "text: \"Gone for good?\""}},
      {"its blocks run past the end", 1,
       [](Base& b) { b.putHeaderWord(2, header_offset::TextBlocks, 3); },
       {"message: record 2, number 2, area 1, blocks 1 to 3, broken: its blocks lie past the end "
        "of MSGTXT.BBS, which holds 2 blocks",
        "text: \"Gone for good?\""}},
      {"its blocks start past the end", 1,
       [](Base& b) { b.putHeaderWord(2, header_offset::TextStart, 0xFFFF); },
       {"message: record 2, number 2, area 1, block 65535, broken: its blocks lie past the end of "
        "MSGTXT.BBS, which holds 2 blocks"}},
      {"no text block", 1, [](Base& b) { b.putHeaderWord(2, header_offset::TextBlocks, 0); },
       {"message: record 2, number 2, area 1, no block, broken: it has no text block"}},
      {"its block is a live message's", 1,
       [](Base& b) { b.putHeaderWord(2, header_offset::TextStart, 0); },
       {"message: record 2, number 2, area 1, block 0, broken: its blocks are shared with a live "
        "message's text",
        "text: \"Still here.\""}},
      {"its last block is a live message's", 1,
       [](Base& b) {
         // Record 1 moves to block 1 and record 2 takes blocks 0 and 1, so they share the deleted
         // message's second block and not its first. A check that compared starting blocks alone
         // would miss this.
         b.putHeaderWord(1, header_offset::TextStart, 1);
         b.putHeaderWord(2, header_offset::TextStart, 0);
         b.putHeaderWord(2, header_offset::TextBlocks, 2);
       },
       {"message: record 2, number 2, area 1, blocks 0 to 1, broken: its blocks are shared with a "
        "live message's text",
        "text: \"Still here.\"", "text: \"Gone for good?\""}},
      {"area 0", 0, [](Base&) {},
       {"message: record 2, number 2, area 0, block 1, broken: its area is outside 1 to 200",
        "text: \"Gone for good?\""}},
      {"area 201", 201, [](Base&) {},
       {"message: record 2, number 2, area 201, block 1, broken: its area is outside 1 to 200",
        "text: \"Gone for good?\""}},
      {"area 200", 200, [](Base&) {},
       {"message: record 2, number 2, area 200, block 1", "text: \"Gone for good?\""}},
      {"shared and outside the areas", 0,
       [](Base& b) { b.putHeaderWord(2, header_offset::TextStart, 0); },
       {"message: record 2, number 2, area 0, block 0, broken: its blocks are shared with a live "
        "message's text; its area is outside 1 to 200",
        "text: \"Still here.\""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    demo::HeaderFields gone = kDeletedHeader;
    gone.area = row.area;
    // The order matters: the live message comes first and so gets block 0, the block that several
    // rows point record 2 at.
    Base base({message(kLiveHeader, "Still here.\r"), message(gone, "Gone for good?\r")});
    row.change(base);
    base.write();
    const ProgramResult check = base.check();
    // The section runs from the message line to the index command, so it would also catch a
    // warning or a text line that the row does not expect.
    EXPECT_THAT(section(check, "message:", "index command:"), ElementsAreArray(row.lines))
        << check.out;
    // None of it keeps talvik from the base.
    EXPECT_EQ(lastLine(check), kReady);
  }
}

TEST(CheckBaseText, WarnsWhereUndeletingMaySendAMessageOutAgain) {
  struct Row {
    const char* label;
    std::uint8_t deletedAttribute;
    std::uint8_t liveAttribute;
    std::vector<std::string> warnings;
  };
  // In the attribute byte 01h marks a deleted message, 02h unsent netmail and 20h unmoved
  // echomail, so 23h is all three. DDh sets every bit except 02h and 20h and must give no warning.
  // In the last row the live message has both bits, which must not matter since it is not up for
  // undeleting.
  const Row rows[] = {
      {"deleted only", 0x01, 0x00, {}},
      {"unsent netmail", 0x03, 0x00,
       {"warning: record 2 is marked as unsent netmail: undeleting it may send it out again"}},
      {"unmoved echomail", 0x21, 0x00,
       {"warning: record 2 is marked as unmoved echomail: undeleting it may send it out again"}},
      {"both", 0x23, 0x00,
       {"warning: record 2 is marked as unsent netmail and as unmoved echomail: undeleting it may "
        "send it out again"}},
      {"other bits", 0xDD, 0x00, {}},
      {"a live message with both bits", 0x01, 0x22, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    demo::HeaderFields live = kLiveHeader;
    live.attribute = row.liveAttribute;
    demo::HeaderFields gone = kDeletedHeader;
    gone.attribute = row.deletedAttribute;
    Base base({message(live, "Still here.\r"), message(gone, "Gone for good?\r")});
    base.write();
    const ProgramResult check = base.check();
    // The longer prefix picks the warnings about records, so a warning on some other subject would
    // not disturb the comparison.
    EXPECT_THAT(linesStarting(check, "warning: record"), ElementsAreArray(row.warnings))
        << check.out;
    // A message that may go out again is worth a warning, but the verdict stays ready.
    EXPECT_EQ(lastLine(check), kReady);
  }
}

TEST(CheckBaseText, ShowsTheFirstThreeLinesAReaderWouldSee) {
  struct Row {
    const char* label;
    std::string text;
    std::vector<std::string> shown;
  };
  const std::string x100(100, 'x');
  // Some literals are split right after a hex escape, because C++ would otherwise read a following
  // "b" or "F" as one more hex digit. In the two-block row the text is 250 + 1 + 12 = 263
  // characters, more than the 255 that a block of 256 bytes has room for after its length byte, so
  // the lines must be joined across the blocks.
  const Row rows[] = {
      {"more than three lines", "one\rtwo\rthree\rfour\r",
       {"text: \"one\"", "text: \"two\"", "text: \"three\""}},
      {"CR LF line ends", "one\r\ntwo\r\n", {"text: \"one\"", "text: \"two\""}},
      {"a lone LF ends no line", "one\ntwo\r", {"text: \"onetwo\""}},
      {"a soft CR ends no line", "one \x8dtwo\r", {"text: \"one two\""}},
      {"control lines hidden", "\x01MSGID: 2:230/38 1\r\x01PID: RA\rHello\rBye\r",
       {"text: \"Hello\"", "text: \"Bye\""}},
      {"a control line after CR LF", "Hi\r\n\x01" "FLAGS DIR\r\nthere\r",
       {"text: \"Hi\"", "text: \"there\""}},
      {"01h inside a line is a glyph", "a\x01" "b\r", {"text: \"a\u263a" "b\""}},
      {"blank lines are seen", "\r\rthird\rfourth\r",
       {"text: \"\"", "text: \"\"", "text: \"third\""}},
      {"a last line without its CR", "only", {"text: \"only\""}},
      {"a line wider than a reader's screen", x100 + "\r",
       {"text: \"" + x100.substr(0, 79) + "\" (cut at 79 characters)"}},
      {"quotes and backslashes", "say \"hi\" to C:\\RA\r", {"text: \"say \\\"hi\\\" to C:\\\\RA\""}},
      {"a line across two blocks", std::string(250, 'y') + "\rsecond line\r",
       {"text: \"" + std::string(79, 'y') + "\" (cut at 79 characters)", "text: \"second line\""}},
      {"control bytes as glyphs", "\x1b[2J\x07\r", {"text: \"\u2190[2J\u2022\""}},
      {"only control lines", "\x01MSGID: 1\r\x01PID: 2\r", {"text: nothing that a reader would see"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Base base({message(kLiveHeader, "Still here.\r"), message(kDeletedHeader, row.text)});
    base.write();
    const ProgramResult check = base.check();
    // Starting at the first "text:" line leaves out the message line above it, whose block count
    // differs between the rows and is not the point here.
    EXPECT_THAT(section(check, "text:", "index command:"), ElementsAreArray(row.shown)) << check.out;
  }
}

// --- files that are not there ---

TEST(CheckBaseFiles, AMissingFileIsSaidOnceAndTheRestGoesOn) {
  // An empty `index` means that no index line at all may appear, which is the case once all three
  // index files are gone.
  struct Row {
    std::vector<std::string> missing;
    std::string index;  // the index: line, if any
    bool text;          // the deleted message's text is shown
  };
  const Row rows[] = {
      {{"MSGIDX.BBS"}, "index: MSGTOIDX.BBS and MSGINFO.BBS agree with the 2 headers", true},
      {{"MSGTOIDX.BBS"}, "index: MSGIDX.BBS and MSGINFO.BBS agree with the 2 headers", true},
      {{"MSGINFO.BBS"}, "index: MSGIDX.BBS and MSGTOIDX.BBS agree with the 2 headers", true},
      {{"MSGTXT.BBS"}, "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 2 headers",
       false},
      {{"MSGIDX.BBS", "MSGINFO.BBS"}, "index: MSGTOIDX.BBS agrees with the 2 headers", true},
      {{"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS", "MSGTXT.BBS"}, "", false},
  };
  for (const Row& row : rows) {
    // A row with one missing file is labelled with that file's name, and the others with how many
    // are missing.
    SCOPED_TRACE(row.missing.size() == 1 ? row.missing[0] : std::to_string(row.missing.size()));
    Base base({message(kLiveHeader, "Still here.\r"), message(kDeletedHeader, "Gone for good?\r")});
    base.write();
    for (const std::string& name : row.missing) {
      // The files are removed after write(), which has just put them there. A failed unlink must
      // stop the test, because the file would then be reported as present.
      ASSERT_EQ(::unlink(base.installation.dir().path(Base::folder(name)).c_str()), 0);
    }
    const ProgramResult check = base.check();
    for (const std::string& name : row.missing) {
      std::vector<std::string> naming;
      for (const std::string& line : linesOf(check.out)) {
        // This gathers every line that mentions the file anywhere, not just lines that start with
        // its name. Comparing the result with a single line proves that the file is reported once
        // and not brought up again further down.
        if (line.find(name) != std::string::npos) naming.push_back(line);
      }
      EXPECT_THAT(naming, ElementsAreArray({rooted(name + ": C:\\RA\\MSGBASE\\" + name +
                                                       " -> @/c/ra/msgbase/" + name + ", missing",
                                                   base.root())}))
          << check.out;
    }
    const std::vector<std::string> index = linesStarting(check, "index:");
    // The index line has to name just the files that were compared, with "agrees" when a single
    // one is left. Both branches spell out the vector type because the two sides of ?: must have a
    // common type.
    EXPECT_EQ(index, row.index.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{row.index});
    // The message line comes from the header alone, so it must be there even when MSGTXT.BBS is
    // not.
    EXPECT_THAT(linesOf(check.out), Contains("message: record 2, number 2, area 1, block 1"));
    // The deleted message has one line of text, so one "text:" line is expected, or none when its
    // file is missing.
    EXPECT_EQ(linesStarting(check, "text:").size(), row.text ? 1u : 0u) << check.out;
    EXPECT_EQ(check.exitStatus, 0);
    EXPECT_EQ(lastLine(check), kReady);
  }
}

TEST(CheckBaseFiles, AFileThisUserCannotReadIsSaidOnceAndTheRestGoesOn) {
  Base base({message(kLiveHeader, "Still here.\r"), message(kDeletedHeader, "Gone for good?\r")});
  base.write();
  // Everything else open to the unprivileged user, as talvik needs it.
  ::chmod(base.installation.headerPath().c_str(), 0666);
  ::chmod(base.installation.dir().path("c/ra/CONFIG.RA").c_str(), 0666);
  ::chmod(base.installation.dir().path(Base::folder("MSGTXT.BBS")).c_str(), 0200);
  // The check() helper runs the program as the current user, so the run is spelled out here with
  // another user but the same environment and folder.
  const ProgramResult check = runProgram(asUnprivileged({TALVIK_CHECK_BINARY}),
                                         base.installation.environment(),
                                         base.installation.dir().path("work"));
  EXPECT_THAT(linesOf(check.out),
              Contains("note: MSGTXT.BBS cannot be read (permission denied), so what it holds is "
                       "not shown"))
      << check.out;
  // MSGTXT.BBS takes no part in the index comparison, so all three index files must still be
  // compared and named.
  EXPECT_THAT(linesOf(check.out),
              Contains("index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 2 headers"));
  EXPECT_THAT(linesStarting(check, "text:"), IsEmpty());
  EXPECT_EQ(lastLine(check), kReady);
}

TEST(CheckBaseFiles, OneThatIsNoOrdinaryFileIsNotOpenedAndTheRestGoesOn) {
  Base base({message(kLiveHeader, "Still here.\r"), message(kDeletedHeader, "Gone for good?\r")});
  base.write();
  TempDir& dir = base.installation.dir();
  // The ordinary file has to go first, since neither a directory nor a symbolic link can be made
  // under a name that is taken.
  ASSERT_EQ(::unlink(dir.path(Base::folder("MSGIDX.BBS")).c_str()), 0);
  dir.makeDirectory(Base::folder("MSGIDX.BBS"));
  ASSERT_EQ(::unlink(dir.path(Base::folder("MSGTXT.BBS")).c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.path(Base::folder("MSGTXT.BBS")).c_str()), 0);
  const ProgramResult check = base.check();
  for (const char* name : {"MSGIDX.BBS", "MSGTXT.BBS"}) {
    EXPECT_THAT(linesOf(check.out), Contains(std::string("note: ") + name +
                                             " is not an ordinary file, so what it holds is not "
                                             "shown"))
        << check.out;
  }
  // MSGIDX.BBS is now a directory and drops out of the comparison; the other two index files are
  // still checked against the headers.
  EXPECT_THAT(linesStarting(check, "index:"),
              ElementsAreArray({"index: MSGTOIDX.BBS and MSGINFO.BBS agree with the 2 headers"}));
  EXPECT_THAT(linesStarting(check, "text:"), IsEmpty());
  EXPECT_EQ(lastLine(check), kReady);
}

// --- text shown as talvik shows it ---

// The field `name` of a deleted: line, between its quotes.
std::string fieldOf(const std::string& line, const std::string& name) {
  // The opening quote is part of what is searched for, so the name matches as a field label and
  // not as a word elsewhere in the line.
  const std::string start = name + " \"";
  const std::size_t from = line.find(start);
  if (from == std::string::npos) return "";
  // Stops at the next quote, even one with a backslash before it, so this suits fields whose text
  // has no quote in it. With no closing quote the rest of the line is returned.
  const std::size_t end = line.find('"', from + start.size());
  // For from "Bert" at the start of a line, `start` has 6 characters and the closing quote is at
  // 10, so the length is 10 - 0 - 6 = 4.
  return line.substr(from + start.size(), end - from - start.size());
}

TEST(CheckBaseShownText, GlyphsAreTheBytesTalvikShowsInEachLocale) {
  struct Row {
    const char* locale;
    const char* codeset;  // nullptr: always there
    std::string from;     // "Jörg Müller" as shown
    std::string text;     // "Grüße ░▒" as shown
  };
  const Row rows[] = {
      {"C.UTF-8", nullptr, "J\u00f6rg M\u00fcller", "Gr\u00fc\u00dfe \u2591\u2592"},
      {"en_US.ISO-8859-1", "ISO-8859-1", "J\xf6rg M\xfcller", "Gr\xfc\xdf" "e ##"},
      {"ru_RU.KOI8-R", "KOI8-R", "Jorg Muller", "Gru?e ##"},
      {"C", nullptr, "Jorg Muller", "Gru?e ##"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    // A missing locale skips its row and not the whole test. GTEST_SKIP would return from the test
    // here and leave the rows after it untried.
    if (row.codeset != nullptr && !localeInstalled(row.locale, row.codeset)) {
      std::printf("skipped %s: the locale is not installed (scripts/test makes it with "
                  "localedef)\n", row.locale);
      continue;
    }
    demo::HeaderFields header = kDeletedHeader;
    header.from = "J\x94rg M\x81ller";  // code page 437
    header.subject = "caf\x82 \xc4\xb0";
    Base base({message(header, "Gr\x81\xe1" "e \xb0\xb1\r")});
    base.write();
    const Environment env = inLocale(base.installation.environment(), row.locale);
    const ProgramResult check = base.check(env);
    const std::vector<std::string> deleted = linesStarting(check, "deleted:");
    // The lines below read deleted[0], so the test has to stop here if the line is missing.
    ASSERT_EQ(deleted.size(), 1u) << check.out;
    EXPECT_EQ(fieldOf(deleted[0], "from"), row.from);
    EXPECT_THAT(linesStarting(check, "text:"), ElementsAreArray({"text: \"" + row.text + "\""}));

    // talvik, in a terminal in the same locale, writes the very same bytes.
    PtyOptions options = base.installation.toolOptions();
    // talvik has to run in the very environment the check ran in; with another locale the two
    // could rightly differ and the comparison would mean nothing.
    options.env = env;
    PtySession session(options);
    // The answer is sent only once the question is on the screen, at which point the header fields
    // are expected to have been written.
    ASSERT_TRUE(session.waitForText("Undelete ?")) << session.rawOutput();
    // Declines the undelete: the test needs nothing but the output, and the message stays deleted.
    session.send("n");
    ASSERT_EQ(session.waitExit(), 0);
    EXPECT_THAT(session.rawOutput(), HasSubstr(" From : " + fieldOf(deleted[0], "from")));
    // The subject has no expected text of its own in the rows. What counts is that both programs
    // show it with the same bytes, whichever form the locale leads to.
    EXPECT_THAT(session.rawOutput(), HasSubstr(" Subject : " + fieldOf(deleted[0], "subject")));
  }
}

TEST(CheckBaseShownText, ControlsAndSeparatorsInAHostPathShowAsQuestionMarks) {
  struct Row {
    const char* locale;
    const char* codeset;
    std::string folder;  // drive C:'s folder
    std::string shown;
  };
  // One question mark stands for one character, not for one byte: U+2028 takes three bytes in
  // UTF-8 and shows as a single "?". In the C locale é is a byte outside ASCII and the line feed a
  // control, which gives two.
  const Row rows[] = {
      // U+2028, U+2029, NEL (a C1 control), é
      {"C.UTF-8", nullptr, "c\u2028x\u2029y\u0085z\u00e9", "c?x?y?z\u00e9"},
      // é, then 85h, a C1 control byte
      {"en_US.ISO-8859-1", "ISO-8859-1", "c\xe9\x85", "c\xe9?"},
      // д, then 9Bh: a box glyph in KOI8-R, a CSI to a terminal
      {"ru_RU.KOI8-R", "KOI8-R", "c\xc4\x9b", "c\xc4?"},
      {"C", nullptr, "c\xe9\n", "c??"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    if (row.codeset != nullptr && !localeInstalled(row.locale, row.codeset)) {
      std::printf("skipped %s: the locale is not installed (scripts/test makes it with "
                  "localedef)\n", row.locale);
      continue;
    }
    Base base({message(kDeletedHeader, "Gone.\r")});
    base.write();
    TempDir& dir = base.installation.dir();
    // write() puts the base under "c", so the folder is renamed afterwards. From here on the base
    // can be reached only through the new name.
    ASSERT_EQ(std::rename(dir.path("c").c_str(), dir.path(row.folder).c_str()), 0);
    Environment env = inLocale(base.installation.environment(), row.locale);
    // Points drive C: at the renamed folder; with the old value the programs would look for a
    // folder that is gone.
    setEntry(env, "TALVIK_DRIVE_C", dir.path(row.folder));
    const ProgramResult check = base.check(env);
    // row.shown is used just to build the expected text and names no folder on disk. The file is
    // found through the real name, and the question marks appear in the display alone.
    EXPECT_THAT(linesOf(check.out),
                Contains("MSGTXT.BBS: C:\\RA\\MSGBASE\\MSGTXT.BBS -> " + dir.path(row.shown) +
                         "/ra/msgbase/MSGTXT.BBS, a file of 256 bytes, readable, writable"))
        << check.out;
    EXPECT_EQ(lastLine(check), kReady);
  }
}

TEST(CheckBaseShownText, AQuoteInAFieldCannotEndItEarly) {
  // The sender ends in a quote, and the subject includes text that looks like the end of its own
  // field and the start of a "to" field. Unescaped, either would make the line read as different
  // fields.
  demo::HeaderFields header = kDeletedHeader;
  header.from = "a\\b\"";
  header.subject = "x\", to \"y";
  Base base({message(header, "Gone.\r")});
  base.write();
  // A backslash is doubled and a quote gets a backslash before it, so a\b" shows as a\\b\". The
  // whole line is compared because fieldOf would stop at the first quote, escaped or not.
  EXPECT_THAT(linesOf(base.check().out),
              Contains("deleted: record 1, area 1, date \"12-22-26\", time \"16:05\", from "
                       "\"a\\\\b\\\"\", to \"Bert\", subject \"x\\\", to \\\"y\""));
}

// In a real terminal: a message text written to clear the screen, set the
// title and ring the bell does none of it; its glyphs stand in the line.
TEST(CheckBaseShownText, AHostileTextLeavesATerminalAsItWas) {
  // In order: clear the screen, ring the bell, set the title to "owned", then clear the screen
  // again with the single-byte introducer 9Bh. The literal is split after \x9b because the 2 that
  // follows is a hex digit too.
  Base base({message(kDeletedHeader, "\x1b[2J\x07\x1b]0;owned\x07\x9b" "2J\r")});
  base.write();
  PtyOptions options;
  options.argv = {TALVIK_CHECK_BINARY};
  options.env = base.installation.environment();
  options.cwd = base.installation.dir().path("work");
  // Wide enough for the lines compared below to stay on one row each; a wrapped line would not
  // match.
  options.cols = 250;
  PtySession session(options);
  EXPECT_EQ(session.waitExit(std::chrono::seconds(30)), 0);
  // The first line of output must still be on the first row, which a cleared screen would have
  // lost.
  EXPECT_EQ(session.rowText(1),
            "talvik-check 1.0: the installation as talvik would find it; nothing is changed");
  EXPECT_THAT(session.screenText(), HasSubstr("text: \"\u2190[2J\u2022\u2190]0;owned\u2022\u00a22J\""));
  EXPECT_EQ(session.bellCount(), 0);
  EXPECT_FALSE(session.title().has_value());
}

// --- nothing changes ---

// A base file swapped for a device, or for another ordinary file, between
// the look at it and its opening (here while strace holds the opening
// back) is not read as the file.
TEST(CheckBaseFiles, AFileSwappedWhileItIsOpenedIsNotRead) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  struct Row {
    const char* label;
    // Puts the replacement at the path it is given, next to the real file, and tells whether that
    // worked. The test then renames it into place.
    std::function<bool(const std::string& swapped)> plant;
  };
  const Row rows[] = {
      {"a device", [](const std::string& swapped) {
         // Reading this device has no end, so a check that took it for the file would not come to
         // a proper stop.
         return ::symlink("/dev/zero", swapped.c_str()) == 0;
       }},
      // Blocks of text of its own, which a reader would show.
      {"another ordinary file", [](const std::string& swapped) {
         // A text block as the base stores it: the length byte 6, the six characters of "Other\r",
         // then zeros up to 256 bytes.
         std::string block(256, '\0');
         block[0] = 6;
         block.replace(1, 6, "Other\r");
         std::string blocks;
         // Seven blocks make 1792 bytes, the size of the demo's own MSGTXT.BBS, so the swap cannot
         // be noticed by the size alone.
         for (int i = 0; i < 7; ++i) blocks += block;
         demo::writeFile(swapped, blocks);
         return true;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    const std::string root = dir.path();
    ASSERT_EQ(makeDemoWithStandIn(root), 0);
    const std::string text = root + "/c/ra/msgbase/msgtxt.bbs";
    ProgramResult check;
    // The check runs in a thread of its own so that this one can swap the file meanwhile. `check`
    // is written there and may be read only after join().
    std::thread run([&] {
      // strace holds back each openat of this one path by 1500000 microseconds, or 1.5 seconds,
      // before the call goes ahead. Its own trace goes to /dev/null and so stays out of the
      // check's output.
      check = runProgram({"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", text, "-e",
                          "trace=openat", "-e", "inject=openat:delay_enter=1500000",
                          TALVIK_CHECK_BINARY},
                         tracedEnvironment(installationEnvironment(root)), root);
    });
    // The swap has to fall after the look at the file and before its opening. Half a second gives
    // the program time to start and take that look, and leaves about a second of the delay for the
    // rename. Changing this wait or the delay means keeping that order.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string swapped = text + ".swap";
    // rename replaces the file in one step, so the path names either the old file or the new one
    // and is not missing in between. It is tried only if the replacement was made.
    const bool planted = row.plant(swapped) && ::rename(swapped.c_str(), text.c_str()) == 0;
    // The join comes before the assertion on `planted`. A failed ASSERT returns from the test, and
    // destroying a thread that has not been joined ends the whole program.
    run.join();
    ASSERT_TRUE(planted) << std::strerror(errno);
    EXPECT_THAT(check.out, HasSubstr("note: MSGTXT.BBS changed while it was looked at, so what "
                                     "it holds is not shown"))
        << check.out;
    // Neither the replacement's "Other" nor any of the original text may be shown once the file is
    // found to have changed.
    EXPECT_THAT(linesStarting(check, "text:"), IsEmpty()) << check.out;
  }
}

TEST(CheckBaseChangesNothing, NotOneFileOfTheWholeBaseChanges) {
  TempDir dir;
  const std::string root = dir.path();
  ASSERT_EQ(makeDemoWithStandIn(root), 0);
  const TreeSnapshot before = snapshotTree(root);
  {
    // The watch catches a file that is changed and then put back, which comparing the two
    // snapshots would miss. Its block closes before the second snapshot, so that reading the tree
    // falls outside the watch.
    TreeWatch watch(root);
    const ProgramResult check =
        runProgram({TALVIK_CHECK_BINARY}, installationEnvironment(root), root);
    // Without this a check that stopped early would also leave everything unchanged, and the test
    // would pass without showing anything.
    EXPECT_THAT(linesStarting(check, "text:"), Not(IsEmpty()));  // it did read the texts
    EXPECT_THAT(watch.events(), IsEmpty());
  }
  EXPECT_EQ(treeDifferences(before, snapshotTree(root)), "");
}

}  // namespace
}  // namespace talvik::test
