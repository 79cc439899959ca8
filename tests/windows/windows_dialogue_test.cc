// The Windows build's dialogue end to end: talvik.exe under wine in a
// pseudo-terminal with libvterm as its screen. Text on its command line,
// as the runtime's arguments or only in the system's own line; the
// question and the keys that answer it; keys and sequences, some of which
// wine's console does not know, that answer nothing.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/answers.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/wine_installation.h"
#include "tests/support/wine.h"

namespace talvik::test {
namespace {

using demo::HeaderFields;

class WindowsDialogue : public WineInstallation {};

TEST_F(WindowsDialogue, CommandLineTextShowsOnlyTheClosingBlock) {
  // Text in the C runtime's arguments, and text that only the system's own
  // command line holds, after the tool's name on a batch line: a tab is no
  // argument to the runtime, and "" is an empty one.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* batchTail;  // when set: the text after the name on a batch line instead
  };
  const Case cases[] = {
      {"a word", {"x"}, nullptr},
      {"/?", {"/?"}, nullptr},
      {"two words", {"two", "words"}, nullptr},
      {"a tab", {}, "\t"},
      {"a tab between blanks", {}, " \t "},
      {"two quotes", {}, " \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inst.writeHeaders({kDeletedHeader});
    const PtyOptions options =
        c.batchTail ? throughBatch({quotedTool() + c.batchTail}, windowsEnvironment())
                    : tool(c.args);
    const auto before = treeOf(inst.dir().path());
    PtySession s(options);

    ASSERT_EQ(s.waitExit(kWineStart), 0) << s.screenText();
    EXPECT_TRUE(showsScreen(s, screen(windowsClosingRows()), std::make_pair(8, 1)));
    EXPECT_TRUE(s.cursorVisible());
    expectGreyOnBlack(s);
    // Nothing located: no probe of CONFIG.RA, no question, no change, no
    // index run.
    EXPECT_EQ(treeOf(inst.dir().path()), before);
  }
}

TEST_F(WindowsDialogue, NameQuotedInPartLeavesNoText) {
  // The system takes the program's name up to the first blank or tab
  // outside quotes: quotes around a part of it end nothing, and a line
  // with only the name holds no text, so the run scans.
  std::filesystem::create_directory(inst.dir().path("My BBS"));
  std::filesystem::copy_file(windowsTool(), inst.dir().path("My BBS/talvik.exe"));
  const std::string above = windowsPath(inst.dir().path());
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"the folder quoted", "\"" + above + "\\My BBS\"\\talvik.exe"},
      {"the blank quoted", above + "\\My\" \"BBS\\talvik.exe"},
      {"quotes from the middle on", above + "\\\"My BBS\\talvik.exe\""},
      {"quotes in the program's name", "\"" + above + "\\My BBS\\tal\"vik.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inst.writeHeaders({kDeletedHeader});
    const std::string before = inst.headerBytes();
    PtySession s(throughBatch({c.line}, windowsEnvironment()));

    const ::testing::AssertionResult asked = asks(s, kDeletedHeader, kWineStart);
    EXPECT_TRUE(asked) << c.line;
    if (!asked) continue;
    s.send("n");
    EXPECT_TRUE(s.waitForText("No messages undeleted", kWineStep)) << s.screenText();
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    EXPECT_EQ(inst.headerBytes(), before);
  }
}

TEST_F(WindowsDialogue, AnswerDecidesTheUndelete) {
  for (const Answer& c : kAnswers) {
    SCOPED_TRACE(c.key);
    std::filesystem::remove(inst.dir().path("ramsg.log"));
    std::filesystem::remove(inst.dir().path("seen.bbs"));
    HeaderFields h = deletedHeader("Bert Caller", "Door game keeps hanging up", 12);
    h.to = "Anna Sysop";
    h.date = "12-02-26";
    h.time = "21:40";
    inst.writeHeaders({liveHeader("Anna"), h, liveHeader("Zed")});
    const std::string before = inst.headerBytes();
    PtySession s(tool());

    // Wine's console moves the terminal's cursor only while it shows, so
    // where the hidden cursor waits cannot be seen here.
    ASSERT_TRUE(asksUnderWine(s, screen(headerRows(h)), kWineStart));
    EXPECT_FALSE(s.cursorVisible());
    expectGreyOnBlack(s);
    EXPECT_TRUE(stillRunning(s));
    EXPECT_EQ(inst.headerBytes(), before);

    s.send(c.key);
    EXPECT_TRUE(showsWithin(s, summaryScreen(c.accepts ? 1 : 0, windowsClosingRows()), kWineStep));
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    // Only the deleted bit of the second record goes; 02h stays.
    const std::string expected = c.accepts ? withAttribute(before, 2, 0x02) : before;
    EXPECT_EQ(inst.headerBytes(), expected);
    EXPECT_EQ(inst.utilityLog(), c.accepts ? indexRunLog() : "");
    // ramsg saw the undelete on disk already.
    if (c.accepts) {
      EXPECT_EQ(inst.dir().read("seen.bbs"), expected);
    }
  }
}

TEST_F(WindowsDialogue, OtherKeysLeaveTheQuestionStanding) {
  for (const NotAnAnswer& c : kKeysThatDoNotAnswer) {
    SCOPED_TRACE(c.name);
    // Two deleted headers: a key that wrongly answered would make the "n"
    // below answer the second one instead of the first.
    const HeaderFields first = deletedHeader("First Caller", "one");
    const HeaderFields second = deletedHeader("Second Caller", "two");
    inst.writeHeaders({first, second});
    const std::string before = inst.headerBytes();
    PtySession s(tool());
    ASSERT_TRUE(asksUnderWine(s, screen(headerRows(first)), kWineStart));

    s.send(c.bytes);
    EXPECT_TRUE(stillRunning(s));
    EXPECT_TRUE(showsScreen(s, screen(headerRows(first))));
    s.send("n");
    EXPECT_TRUE(asksUnderWine(s, screen(headerRows(second)), kWineStep));
    EXPECT_EQ(inst.headerBytes(), before);
    s.send("n");
    EXPECT_TRUE(showsWithin(s, summaryScreen(0, windowsClosingRows()), kWineStep));
    EXPECT_EQ(s.waitExit(kWineStep), 0);
    EXPECT_EQ(inst.headerBytes(), before);
    EXPECT_EQ(inst.utilityLog(), "");
  }
}

TEST_F(WindowsDialogue, SequencesTheConsoleDoesNotKnowAnswerNothing) {
  // Wine's console hands each of these on as Alt+[ or Alt+O and the rest
  // of its bytes as keys: a y or an n among them must not answer.
  const struct {
    const char* name;
    const char* bytes;
  } cases[] = {
      {"mouse report, column byte y", "\x1b[M y!"},
      {"mouse report, column byte n", "\x1b[M n!"},
      {"mouse report, button byte y", "\x1b[My!!"},
      {"unknown control sequence ending in y", "\x1b[1;5y"},
      {"private control sequence ending in n", "\x1b[?1n"},
      {"unknown SS3 key y", "\x1bOy"},
  };
  // Sent whole, and split after its first three bytes with a pause well
  // within a terminal's escape timeout, as the console may read it in two
  // batches.
  for (const auto& c : cases) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? ", split" : ", whole"));
      std::filesystem::remove(inst.dir().path("ramsg.log"));
      // Two deleted headers: a sequence that answered the first one would
      // have the "n" below answer the second one instead.
      const demo::HeaderFields first = deletedHeader("First Caller", "one");
      const demo::HeaderFields second = deletedHeader("Second Caller", "two");
      inst.writeHeaders({first, second});
      const std::string before = inst.headerBytes();
      PtySession s(tool());
      ASSERT_TRUE(asks(s, first, kWineStart));

      const std::string bytes = c.bytes;
      if (split) {
        s.send(bytes.substr(0, 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.send(bytes.substr(3));
      } else {
        s.send(bytes);
      }
      EXPECT_FALSE(s.waitExit(std::chrono::milliseconds(1500)).has_value());
      EXPECT_TRUE(showsScreen(s, screen(headerRows(first))));
      EXPECT_EQ(inst.headerBytes(), before);
      s.send("n");
      EXPECT_TRUE(asks(s, second, kWineStep));
      s.send("n");
      EXPECT_TRUE(s.waitForText("No messages undeleted", kWineStep)) << s.screenText();
      EXPECT_EQ(s.waitExit(kWineStep), 0);
      EXPECT_EQ(inst.headerBytes(), before);
      EXPECT_EQ(inst.utilityLog(), "");
    }
  }
}

}  // namespace
}  // namespace talvik::test
