// Another program changes the header file while the tool waits at a
// question: the answer y must never write the copy shown over anything but
// that very record of that very file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/installation_fixture.h"
#include "tests/support/process_state.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"

namespace talvik::test {
namespace {

using ::testing::HasSubstr;
using demo::HeaderFields;

const HeaderFields kA = liveHeader("Anna");
const HeaderFields kB = deletedHeader("Bert", "Subject of Bert");  // the one asked about
const HeaderFields kC = liveHeader("Cora");

// Another program writes `bytes` over the file from its start, through the
// same file.
void rewriteInPlace(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

struct Change {
  const char* label;
  // Done by "another program" while the question is up.
  std::function<void(Installation&)> apply;
  // What the header file (by its name) must hold afterwards, if it exists.
  std::function<bool(Installation&)> fileExists;
  std::string expectedFile;
};

TEST(BaseChangedDuringTheQuestion, YesWritesNothingAndCountsNothing) {
  const std::string packed = demo::headerFileBytes({kA, kC});
  // Not a header file: no record's attribute byte has bit 0 set.
  const std::string victimText(400, 'b');
  const Change changes[] = {
      {"packed by another program (A, B, C becomes A, C)",
       [&](Installation& inst) { inst.writeHeaderBytes(packed); },
       [](Installation&) { return true; }, packed},
      {"replaced by a link to another file",
       [&](Installation& inst) {
         inst.dir().write("victim.txt", victimText);
         ASSERT_EQ(std::rename(inst.headerPath().c_str(), inst.dir().path("moved.bbs").c_str()), 0);
         ASSERT_EQ(::symlink(inst.dir().path("victim.txt").c_str(), inst.headerPath().c_str()), 0);
       },
       [](Installation&) { return true; }, victimText},
      {"moved away",
       [&](Installation& inst) {
         ASSERT_EQ(std::rename(inst.headerPath().c_str(), inst.dir().path("moved.bbs").c_str()), 0);
       },
       [](Installation& inst) { return inst.dir().exists("c/ra/msgbase/MSGHDR.BBS"); }, ""},
      // C:\RA\MSGBASE is found as spelt before it is found in another case:
      // the name now names the other file, and the one scanned stays as it was.
      {"another header file made under the name's own spelling, beside the one scanned",
       [&](Installation& inst) { inst.dir().write("c/ra/MSGBASE/MSGHDR.BBS", packed); },
       [](Installation&) { return true; }, demo::headerFileBytes({kA, kB, kC})},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.label);
    Installation inst;
    inst.writeHeaders({kA, kB, kC});
    const std::string original = inst.headerBytes();
    PtySession s(inst.toolOptions());
    ASSERT_TRUE(s.waitForText("Undelete ?"));
    ASSERT_TRUE(s.waitForText("Bert"));
    change.apply(inst);
    s.send("y");
    ASSERT_TRUE(s.waitForText("No messages undeleted")) << s.screenText();
    EXPECT_EQ(s.waitExit(), 0);

    EXPECT_EQ(inst.utilityLog(), "") << "the index was rebuilt for nothing";
    if (change.expectedFile.empty()) {
      EXPECT_FALSE(change.fileExists(inst)) << "a header file was created";
    } else {
      EXPECT_EQ(inst.headerBytes(), change.expectedFile);
    }
    if (inst.dir().exists("moved.bbs")) {
      EXPECT_EQ(inst.dir().read("moved.bbs"), original) << "the file moved away was written";
    }
    if (inst.dir().exists("victim.txt")) {
      EXPECT_EQ(inst.dir().read("victim.txt"), victimText);
    }
  }
}

TEST(BaseChangedDuringTheQuestion, UnchangedFileIsStillUndeletedInPlace) {
  // The same file rewritten with the same bytes (a copy put back in place
  // keeps its inode when written through): the undelete goes ahead.
  Installation inst;
  inst.writeHeaders({kA, kB, kC});
  const std::string expected = demo::headerFileBytes({kA, undeleted(kB), kC});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Undelete ?"));
  ASSERT_NO_FATAL_FAILURE(rewriteInPlace(inst.headerPath(), inst.headerBytes()));
  s.send("y");
  ASSERT_TRUE(s.waitForText("Undeleted  1  File(s)")) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.headerBytes(), expected);
  EXPECT_EQ(inst.utilityLog(), "index\n");
}

TEST(BaseChangedDuringTheQuestion, TheSameFileUnderAnotherSpellingIsFoundAfreshAndUndeleted) {
  // The header file's folder, or the file itself, renamed to another letter
  // case during the question: the DOS name still names that very file.
  struct Rename {
    const char* from;
    const char* to;
    const char* header;  // where the header file is then
  };
  const Rename renames[] = {
      {"c/ra/msgbase", "c/ra/MsgBase", "c/ra/MsgBase/MSGHDR.BBS"},
      {"c/ra/msgbase/MSGHDR.BBS", "c/ra/msgbase/msghdr.bbs", "c/ra/msgbase/msghdr.bbs"},
  };
  const HeaderFields kD = deletedHeader("Dora", "Subject of Dora");
  for (const Rename& rename : renames) {
    SCOPED_TRACE(rename.to);
    Installation inst;
    inst.writeHeaders({kA, kB, kC, kD});
    PtySession s(inst.toolOptions());
    ASSERT_TRUE(s.waitForText("Bert")) << s.screenText();
    ASSERT_EQ(std::rename(inst.dir().path(rename.from).c_str(), inst.dir().path(rename.to).c_str()),
              0);
    s.send("y");
    // The scan goes on past the record written, to the next deleted one.
    ASSERT_TRUE(s.waitForText("Dora")) << s.screenText();
    s.send("n");
    ASSERT_TRUE(s.waitForText("Undeleted  1  File(s)")) << s.screenText();
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(inst.dir().read(rename.header), demo::headerFileBytes({kA, undeleted(kB), kC, kD}));
  }
}

TEST(BaseChangedDuringTheQuestion, AFolderThatCameToLeadNowhereIsAPathNotFound) {
  // The base named as its folders are spelt on disk, so that the name kept
  // from before the question is looked up as it stands; the header file's
  // folder then moved away and a link to itself put in its place. That is a
  // folder not there, as every lookup of a name takes it: no access refused.
  Installation inst;
  inst.writeConfig("C:\\ra\\msgbase");
  inst.writeHeaders({kA, kB, kC});
  const std::string original = inst.headerBytes();
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Bert")) << s.screenText();
  ASSERT_EQ(std::rename(inst.dir().path("c/ra/msgbase").c_str(),
                        inst.dir().path("c/ra/old").c_str()),
            0);
  ASSERT_EQ(::symlink("msgbase", inst.dir().path("c/ra/msgbase").c_str()), 0);
  s.send("y");
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
  EXPECT_THAT(s.screenText(), HasSubstr(reportText("Path not found")));
  ASSERT_TRUE(waitUntilItWaitsForAKey(s.pid()));
  s.send("x");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.dir().read("c/ra/old/MSGHDR.BBS"), original);
  EXPECT_EQ(inst.utilityLog(), "");
}

TEST(BaseChangedDuringTheQuestion, ChangedRecordInTheSameFileIsNotOverwritten) {
  // Another node edits record 2 in place (its subject) during the question.
  Installation inst;
  inst.writeHeaders({kA, kB, kC});
  HeaderFields edited = kB;
  edited.subject = "Edited meanwhile";
  const std::string changed = demo::headerFileBytes({kA, edited, kC});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Undelete ?"));
  ASSERT_NO_FATAL_FAILURE(rewriteInPlace(inst.headerPath(), changed));
  s.send("y");
  ASSERT_TRUE(s.waitForText("No messages undeleted")) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.headerBytes(), changed);
}

}  // namespace
}  // namespace talvik::test
