// The scan-and-undelete dialogue, end to end: the tool in a pseudo-terminal
// with libvterm as its screen, a real header file on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/answers.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "message_header.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
using demo::HeaderFields;

std::string headerScreen(const HeaderFields& h) { return screen(headerRows(h)); }

// The tool is still waiting: it has not ended within a short grace period.
bool stillRunning(PtySession& s) { return !s.waitExit(200ms).has_value(); }

TEST(HeaderScreen, ShowsTheFieldsOnAClearedScreenAndWaits) {
  Installation inst;
  HeaderFields h = deletedHeader("Bert Caller", "Door game keeps hanging up", 12);
  h.to = "Anna Sysop";
  h.date = "12-02-26";
  h.time = "21:40";
  inst.writeHeaders({liveHeader("Anna"), h});
  const std::string before = inst.headerBytes();
  PtySession s(inst.toolOptions());

  // The cursor waits on the line below the question.
  ASSERT_TRUE(showsScreen(s, headerScreen(h), std::make_pair(11, 1)));
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_EQ(s.cellFg(3, 2).index, 7);  // light grey on black, painted
  EXPECT_EQ(s.cellBg(3, 2).index, 0);
  EXPECT_TRUE(stillRunning(s));
  EXPECT_EQ(inst.headerBytes(), before);
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
}

TEST(Answer, YesClearsOnlyTheDeletedBitAndNoChangesNothing) {
  for (const Answer& c : kAnswers) {
    SCOPED_TRACE(c.key);
    Installation inst;
    // The deleted header is the last record: after it the scan must end.
    const HeaderFields h = deletedHeader("Carla Point", "Fidonet nodelist");
    inst.writeHeaders({liveHeader("Anna"), liveHeader("Bert"), h});
    const std::string before = inst.headerBytes();
    PtySession s(inst.toolOptions());
    ASSERT_TRUE(showsScreen(s, headerScreen(h)));

    s.send(c.key);
    EXPECT_TRUE(showsScreen(s, summaryScreen(c.accepts ? 1 : 0)));
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(inst.headerBytes(), c.accepts ? withAttribute(before, 3, 0x02) : before);
    EXPECT_EQ(inst.utilityLog(), c.accepts ? "index\n" : "");
  }
}

TEST(Answer, OtherKeysLeaveTheQuestionStanding) {
  for (const NotAnAnswer& c : kKeysThatDoNotAnswer) {
    SCOPED_TRACE(c.name);
    Installation inst;
    // Two deleted headers: a key that wrongly answered would make the "n"
    // below answer the second one instead of the first.
    const HeaderFields first = deletedHeader("First Caller", "one");
    const HeaderFields second = deletedHeader("Second Caller", "two");
    inst.writeHeaders({first, second});
    const std::string before = inst.headerBytes();
    PtySession s(inst.toolOptions());
    ASSERT_TRUE(showsScreen(s, headerScreen(first)));

    s.send(c.bytes);
    // The grace period also lets a lone Escape's wait for more bytes run out.
    EXPECT_TRUE(stillRunning(s));
    EXPECT_TRUE(showsScreen(s, headerScreen(first)));
    s.send("n");
    EXPECT_TRUE(showsScreen(s, headerScreen(second)));
    EXPECT_TRUE(stillRunning(s));
    EXPECT_EQ(inst.headerBytes(), before);
    s.send("n");
    EXPECT_TRUE(showsScreen(s, summaryScreen(0)));
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(inst.headerBytes(), before);
  }
}

TEST(Scan, AsksAboutEachDeletedHeaderOnAFreshScreen) {
  Installation inst;
  HeaderFields first = deletedHeader("A rather long sender name for rows", "A long subject "
                                     "that fills much of its row, to be wiped by the clear", 200);
  first.to = "A rather long recipient name here";
  const HeaderFields second = deletedHeader("B", "b", 3);
  inst.writeHeaders({liveHeader("Anna"), first, second, liveHeader("Zed")});
  const std::string before = inst.headerBytes();
  PtySession s(inst.toolOptions());

  ASSERT_TRUE(showsScreen(s, headerScreen(first)));
  s.send("y");
  ASSERT_TRUE(showsScreen(s, headerScreen(second)));
  EXPECT_EQ(inst.headerBytes(), withAttribute(before, 2, 0x02));  // on disk before the next question
  s.send("n");
  EXPECT_TRUE(showsScreen(s, summaryScreen(1)));
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.headerBytes(), withAttribute(before, 2, 0x02));
}

TEST(Scan, DecliningEveryHeaderLeavesTheFileAsItWas) {
  Installation inst;
  const HeaderFields first = deletedHeader("One", "first");
  const HeaderFields last = deletedHeader("Two", "last");
  inst.writeHeaders({first, liveHeader("Mid"), last});
  const std::string before = inst.headerBytes();
  PtySession s(inst.toolOptions());

  ASSERT_TRUE(showsScreen(s, headerScreen(first)));
  s.send("N");
  ASSERT_TRUE(showsScreen(s, headerScreen(last)));
  s.send("n");
  // Not asked about again: the scan meets the end and the summary follows.
  EXPECT_TRUE(showsScreen(s, summaryScreen(0)));
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.headerBytes(), before);
  EXPECT_EQ(inst.utilityLog(), "");
}

TEST(Scan, OffersAPartialLastRecordAndGrowsTheFileToWholeRecords) {
  Installation inst;
  HeaderFields partial = deletedHeader("cut", "off");
  partial.attribute = 0x01;
  std::string bytes =
      demo::headerFileBytes({liveHeader("Anna"), liveHeader("Bert"), partial}).substr(0, 400);
  inst.writeHeaderBytes(bytes);
  PtySession s(inst.toolOptions());

  // Its fields lie beyond the 26 bytes present: empty texts and area 0.
  ASSERT_TRUE(showsScreen(s, screen({"", "", " From :", " To   :", " Date :", " Time :",
                                     " Subject :", " Message area # 0", "", "  Undelete ?"})));
  s.send("y");
  EXPECT_TRUE(showsScreen(s, summaryScreen(1)));
  EXPECT_EQ(s.waitExit(), 0);

  std::string expected = bytes;
  expected[2 * kHeaderSize + header_offset::Attribute] = 0x00;
  expected.resize(3 * kHeaderSize, '\0');
  const std::string after = inst.headerBytes();
  EXPECT_EQ(after.size(), 561u);
  EXPECT_EQ(after, expected);
}

TEST(Scan, MissingHeaderFileIsCreatedEmpty) {
  Installation inst;  // no header file written
  PtySession s(inst.toolOptions());

  EXPECT_TRUE(showsScreen(s, summaryScreen(0)));
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_TRUE(inst.dir().exists("c/ra/msgbase/MSGHDR.BBS"));
  EXPECT_EQ(inst.headerBytes(), "");
  EXPECT_EQ(inst.utilityLog(), "");
}

TEST(HeaderScreen, SubjectBreaksToTheNextRowOnlyWhenItDoesNotFit) {
  const std::string fits(69, 's');
  const std::string tooLong = std::string(69, 't') + "u";
  struct Case {
    std::string subject;
    int row, col;  // where its first character stands
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {fits, 7, 12, {"", "", " From : F", " To   : All", " Date : 12-22-26", " Time : 16:05",
                     " Subject : " + fits, " Message area # 1", "", "  Undelete ?"}},
      {tooLong, 8, 1, {"", "", " From : F", " To   : All", " Date : 12-22-26", " Time : 16:05",
                       " Subject :", tooLong, " Message area # 1", "", "  Undelete ?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject.size());
    Installation inst;
    inst.writeHeaders({deletedHeader("F", c.subject)});
    PtySession s(inst.toolOptions());
    EXPECT_TRUE(showsScreen(s, screen(c.rows)));
    EXPECT_EQ(s.cellChar(c.row, c.col), static_cast<char32_t>(c.subject[0]));
    s.send("n");
    EXPECT_EQ(s.waitExit(), 0);
  }
}

TEST(HeaderScreen, FormFeedInAFieldClearsTheViewMidScreen) {
  Installation inst;
  inst.writeHeaders({deletedHeader("Before the clear", "AB\x0c" "CD")});
  PtySession s(inst.toolOptions());

  // Rows 1 to 24 blanked after "AB"; the rest goes on from row 1.
  EXPECT_TRUE(
      showsScreen(s, screen({"CD", " Message area # 1", "", "  Undelete ?"}), std::make_pair(5, 1)));
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
}

TEST(RedirectedInput, AnswersComeByteByByteAndTheirEndEndsTheRun) {
  Installation inst;
  const HeaderFields first = deletedHeader("First", "one");
  const HeaderFields second = deletedHeader("Second", "two");
  const HeaderFields third = deletedHeader("Third", "three");
  inst.writeHeaders({first, liveHeader("Live"), second, third});
  const std::string before = inst.headerBytes();
  // x is ignored, y takes the first, n declines the second; the third's
  // question finds no byte left.
  PtySession s(inst.toolOptionsAnswering("xyn"));

  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(s.screenText(), headerScreen(third));
  EXPECT_EQ(inst.headerBytes(), withAttribute(before, 1, 0x02));
  EXPECT_EQ(inst.utilityLog(), "");  // no summary, no index rebuild
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
}

TEST(RedirectedInput, IgnoredByteThenNoAnswersTheFirstHeader) {
  Installation inst;
  const HeaderFields first = deletedHeader("First", "one");
  inst.writeHeaders({first, liveHeader("Live")});
  const std::string before = inst.headerBytes();
  PtySession s(inst.toolOptionsAnswering("xn"));

  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(s.screenText(), summaryScreen(0));
  EXPECT_EQ(inst.headerBytes(), before);
}

}  // namespace
}  // namespace talvik::test
