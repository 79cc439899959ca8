/*
 * Drives the numbered file slots on real files in a temporary directory: record access, line
 * input, name resolution, refusals, other programs' locks and the undo of failed writes.
 * Operations that return are checked in the test process itself. Those that end the run go through
 * reportOf, which runs them in a child and hands the parent the text written, so that the report
 * and the file left behind can both be checked. Host failures come from replacing entries of
 * hostIo(). The slots, hostIo() and the counters belong to the whole process, so the fixture
 * restores the host calls and closes the slots after each test.
 */
#include "services/files/files.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/call_site.h"
#include "files/host_io.h"
#include "services/run/termination.h"
#include "tests/support/reports.h"
#include "tests/support/temp_dir.h"
#include "message_header.h"

namespace talvik {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;

constexpr int kHeader = static_cast<int>(kHeaderSize);

// Bytes 1..251 over and over: no zero byte, so zero filling shows.
std::string pattern(std::size_t length) {
  // Index 250 gives 251 and index 251 gives 1 again, so two stretches of the pattern are equal
  // only when their offsets differ by a multiple of 251. A record read from the wrong place
  // therefore shows as well.
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % 251 + 1);
  return bytes;
}

std::string recordBytes(const std::uint8_t* buffer, int length) {
  // The explicit length keeps zero bytes, which matter here because short reads are filled with
  // them.
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string siteText(const Here& at) {
  // Exactly a colon, four hex digits, CR, LF and the terminating zero: an offset of 0x1A gives
  // ":001A" and the line end. The line end is part of the text so that a longer number in the
  // report does not match.
  char text[8];
  std::snprintf(text, sizeof text, ":%04X\r\n", static_cast<unsigned>(callSiteOffset(at)));
  return text;
}

// A service failure in the test process itself would end it with status 0
// and so hide the failure; make that a failed run instead.
const pid_t g_testProcess = ::getpid();
// True from SetUp to TearDown, so the ordinary exit after the last test is left alone.
bool g_testRunning = false;
void failIfATestEndedTheRun() {
  // A forked child inherits both the flag and the exit handler. Its process id differs, so a run
  // that a child is meant to end keeps its status 0.
  if (::getpid() == g_testProcess && g_testRunning) {
    std::fputs("\na service ended the test process\n", stderr);
    // An exit handler may not call exit again; _Exit leaves at once and replaces the status 0 with
    // 1.
    std::_Exit(1);
  }
}
// Registered while the globals are initialized, before any test runs. The constant only gives the
// call a place to stand, and it comes after g_testProcess, which the handler compares with.
const int g_guardInstalled = std::atexit(failIfATestEndedTheRun);

// What an unprivileged user may not do, and the call that tries it.
struct Refusal {
  const char* label;
  std::function<void()> action;
};

// Gives each test its own directory and returns the shared state, that is the host calls, the
// slots and the drive mapping, to what it was.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { g_testRunning = true; }
  void TearDown() override {
    hostIo() = realHostIo_;
    closeAll();
    ::unsetenv("TALVIK_DRIVE_C");
    // Cleared last: should closeAll end the process, the exit handler still turns that into a
    // failed run.
    g_testRunning = false;
  }

  // Runs `action` in a child whose standard output goes to a file; the run
  // must end there with status 0. Returns what the child wrote.
  std::string reportOf(const std::function<void()>& action) {
    const std::string out = dir.path("report.out");
    // The block runs in a child, so the slots it opens and the hostIo() entries it replaces do not
    // reach the parent. O_TRUNC drops the report of an earlier call in the same test. The empty
    // pattern accepts any standard error text, which leaves the exit status as the only condition:
    // status 99 means that the action returned.
    EXPECT_EXIT(
        {
          const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          ::dup2(fd, STDOUT_FILENO);
          action();
          std::_Exit(99);  // the action was meant to end the run
        },
        ::testing::ExitedWithCode(0), "");
    // EXPECT_EXIT has waited for the child by now, so the report is complete.
    return dir.read("report.out");
  }

  // Each action, run as an unprivileged user, ends the run with the report
  // of "Path/File access error".
  void expectAccessErrorsUnprivileged(std::span<const Refusal> rows);

  test::TempDir dir;

 private:
  // Copied when the fixture is constructed, before a test body can replace an entry.
  HostIo realHostIo_ = hostIo();
};

// --- record access ---

TEST_F(FilesTest, RecordsOfA400ByteFile) {
  // The length is chosen so that two whole records fit and the third is cut off: record 3 has 400
  // - 2 * kHeaderSize bytes of its own, and record 4 starts beyond the end.
  const std::string content = pattern(400);
  dir.write("h.bbs", content);
  openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::ReadOnly);
  std::uint8_t buffer[kHeader];
  struct Row {
    int record;
    std::string expected;
    bool atEndAfter;
  };
  // The rows run in this order on one open slot, so the end flag is followed through its changes:
  // false after a whole record, true after a part filled up with zeros, still true after a record
  // wholly past the end, and false again after going back to record 1.
  const Row rows[] = {
      {2, content.substr(kHeaderSize, kHeaderSize), false},
      {3, content.substr(2 * kHeaderSize) + std::string(3 * kHeaderSize - 400, '\0'), true},
      {4, std::string(kHeaderSize, '\0'), true},
      {1, content.substr(0, kHeaderSize), false},  // a complete read sets the flag again
  };
  EXPECT_FALSE(atEnd(1));
  for (const Row& row : rows) {
    SCOPED_TRACE("record " + std::to_string(row.record));
    // Filled with a nonzero value first, so a tail that the read leaves untouched is not mistaken
    // for zero filling.
    std::memset(buffer, 0xEE, sizeof buffer);
    readRecord(1, row.record, buffer, kHeader);
    EXPECT_EQ(recordBytes(buffer, kHeader), row.expected);
    EXPECT_EQ(atEnd(1), row.atEndAfter);
  }
}

TEST_F(FilesTest, LastCompleteRecordLeavesEndFalse) {
  dir.write("h.bbs", pattern(2 * kHeader));
  openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::ReadOnly);
  std::uint8_t buffer[kHeader];
  // Record 2 ends exactly at the end of the file, yet the flag stays false: it tells that a read
  // came up short, not where the next one would start. Only the read of record 3 sets it.
  readRecord(1, 2, buffer, kHeader);
  EXPECT_FALSE(atEnd(1));
  readRecord(1, 3, buffer, kHeader);
  EXPECT_TRUE(atEnd(1));
}

TEST_F(FilesTest, MissingRecordFileIsCreatedEmptyAndReadsAsZeros) {
  openRecords(dir.path("NEW.BBS"), 1, -1, RecordAccess::ReadOnly);
  ASSERT_TRUE(dir.exists("NEW.BBS"));
  EXPECT_EQ(dir.read("NEW.BBS"), "");
  // An empty record file is not at its end until a read has come up short. A slot opened for line
  // input differs: there an empty file is at its end at once.
  EXPECT_FALSE(atEnd(1));
  std::uint8_t buffer[128];
  std::memset(buffer, 0xEE, sizeof buffer);
  readRecord(1, 1, buffer, 128);  // -1 selected 128: a full record is no error
  EXPECT_EQ(recordBytes(buffer, 128), std::string(128, '\0'));
  EXPECT_TRUE(atEnd(1));
  close(1);
  // Reading past the end must not lengthen the file.
  EXPECT_EQ(dir.read("NEW.BBS"), "");
}

TEST_F(FilesTest, WritingRecordTenExtendsTheFile) {
  const std::string content = pattern(2 * kHeader);
  dir.write("h.bbs", content);
  openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::WriteOnly);
  // One byte value throughout, none of it zero, so the record can be told from the gap before it.
  const std::string record(kHeader, 'R');
  writeRecord(1, 10, reinterpret_cast<const std::uint8_t*>(record.data()), kHeader);
  EXPECT_FALSE(atEnd(1));
  const std::string onDisk = dir.read("h.bbs");  // handed to the host before close
  close(1);
  // Records count from 1, so record 10 covers the bytes from 9 * kHeader up to 10 * kHeader.
  // Records 3 to 9 come into being as the gap between the old end and the new record; the size
  // accounts for them.
  ASSERT_EQ(onDisk.size(), 10 * kHeaderSize);
  EXPECT_EQ(onDisk.substr(0, 2 * kHeaderSize), content);
  EXPECT_EQ(onDisk.substr(9 * kHeader), record);
}

TEST_F(FilesTest, RewriteInPlaceChangesOnlyThatRecord) {
  const std::string content = pattern(3 * kHeader);
  dir.write("h.bbs", content);
  openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::WriteOnly);
  // Shorter than the record length, which is allowed. Only these three bytes go to the start of
  // record 2, at offset kHeader, and the rest of that record keeps its old bytes instead of being
  // padded.
  const std::uint8_t shortRecord[3] = {'a', 'b', 'c'};
  writeRecord(1, 2, shortRecord, 3);
  close(1);
  std::string expected = content;
  expected.replace(kHeader, 3, "abc");
  EXPECT_EQ(dir.read("h.bbs"), expected);
}

TEST_F(FilesTest, NoOpeningChangesAnExistingFile) {
  // 1Ah stands in the middle and again as the last byte, so an opening that cut the file at such a
  // mark, or removed a trailing one, would show.
  const std::string content = "A=1\r\nB=2\r\n\x1A"s + pattern(300) + "\x1A";
  struct Row {
    const char* label;
    std::function<void(const std::string&)> open;
  };
  const Row rows[] = {
      {"append", [](const std::string& n) { openForAppend(n, 1); }},
      {"line input", [](const std::string& n) { openForInput(n, 1); }},
      {"records read-only",
       [](const std::string& n) { openRecords(n, 1, kHeader, RecordAccess::ReadOnly); }},
      {"records write-only",
       [](const std::string& n) { openRecords(n, 1, kHeader, RecordAccess::WriteOnly); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    dir.write("CONFIG.RA", content);
    row.open(dir.path("CONFIG.RA"));
    close(1);
    EXPECT_EQ(dir.read("CONFIG.RA"), content);
  }
}

TEST_F(FilesTest, AppendCreatesAMissingFileEmpty) {
  // A missing file is created here, as it is by openRecords; openForInput reports it as not found
  // instead.
  openForAppend(dir.path("CONFIG.RA"), 1);
  close(1);
  ASSERT_TRUE(dir.exists("CONFIG.RA"));
  EXPECT_EQ(dir.read("CONFIG.RA"), "");
}

TEST_F(FilesTest, ClosingASlotThatIsNotOpenDoesNothing) {
  dir.write("a.txt", "A");
  // Closing a slot that was never opened and closing one twice must both return, since an error
  // here would end the process.
  close(1);
  openForInput(dir.path("a.txt"), 1);
  close(1);
  close(1);
  openForInput(dir.path("a.txt"), 1);  // the slot is free again
  EXPECT_EQ(readLine(1), "A");
}

// --- line input ---

TEST_F(FilesTest, LinesEndAtCarriageReturnOnly) {
  // A CR ends a line and takes a directly following LF with it. An LF elsewhere is data, and it
  // makes a CR directly after it data too, though only one: in "A\n\r\rB" the first CR belongs to
  // the line and the second ends it, giving "A\n\r" and "B". 1Ah ends the file wherever it stands.
  // NULs vanish from the line, but they count as content for the end test, so a file of two NULs
  // still yields one empty line.
  struct Row {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The long rows put a pair of bytes on both sides of a read-ahead boundary. After 511 bytes the
  // CR is the last byte of the first 512 and its LF the first of the next block. After 1,535 bytes
  // the first NUL is the last of 512 + 1,024 = 1,536. In the row with 1,030 NULs, one ends the
  // first block, 1,024 fill the second and five start the third.
  const Row rows[] = {
      {"CR LF pairs", "A=1\r\nB=2\r\n", {"A=1", "B=2"}},
      {"lone LF is part of the line", "AB\n", {"AB\n"}},
      {"CR after LF is part of the line", "A\n\rB\r\n", {"A\n\rB"}},
      {"CR after a run of LFs", "A\n\n\rB\rC", {"A\n\n\rB", "C"}},
      {"second CR after LF ends the line", "A\n\r\rB", {"A\n\r", "B"}},
      {"CR without LF leaves the next byte", "X\rY\r\n", {"X", "Y"}},
      {"two CRs give an empty line", "A\r\rB", {"A", "", "B"}},
      {"CR LF alone", "\r\n", {""}},
      {"1Ah ends the file",
       "AB\x1A"
       "CD",
       {"AB"}},
      {"1Ah right after CR", "A\r\x1A", {"A"}},
      {"NUL is dropped", "A\0B\r\0\r"s, {"AB", ""}},
      {"only NULs", "\0\0"s, {""}},
      {"empty file", "", {}},
      {"300 bytes without CR", std::string(300, 'x'), {std::string(300, 'x')}},
      {"CR LF across the read-ahead",
       std::string(511, 'a') + "\r\nb",
       {std::string(511, 'a'), "b"}},
      // The first read-ahead is 512 bytes, the next 1,024.
      {"CR after LF across the read-ahead",
       std::string(511, 'a') + "\n\rb\r",
       {std::string(511, 'a') + "\n\rb"}},
      {"NULs across the read-ahead",
       std::string(1535, 'a') + "\0\0b"s,
       {std::string(1535, 'a') + "b"}},
      // NULs go eight at a time where they can: runs ending inside a word
      // and at its end, and one over a whole read-ahead.
      {"runs of NULs", "A"s + std::string(12, '\0') + "B" + std::string(16, '\0') + "C\r",
       {"ABC"}},
      {"NULs over a whole read-ahead",
       std::string(511, 'a') + std::string(1030, '\0') + "b\r" + std::string(9, '\0'),
       {std::string(511, 'a') + "b", ""}},
      {"longest line", std::string(32766, 'y') + "\r\n", {std::string(32766, 'y')}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    dir.write("x.lax", row.bytes);
    openForInput(dir.path("x.lax"), 1);
    for (const std::string& line : row.lines) {
      // Leaves the test if the end comes too early, because readLine past the end would end the
      // whole test process.
      ASSERT_FALSE(atEnd(1));
      EXPECT_EQ(readLine(1), line);
    }
    // The end must be known after the last line without another read attempt, since a loop on
    // atEnd would otherwise ask for one line too many.
    EXPECT_TRUE(atEnd(1));
    close(1);
  }
}

TEST_F(FilesTest, EndOnceMetStaysEvenWhenTheFileGrows) {
  dir.write("x.lax", "A");
  openForInput(dir.path("x.lax"), 1);
  // The line has no CR, so reading it runs into the end of the file. That is remembered, and the
  // longer content written next must not revive the slot. On a record slot the flag follows each
  // read instead.
  EXPECT_EQ(readLine(1), "A");
  dir.write("x.lax", "A\r\nB\r\n");
  EXPECT_TRUE(atEnd(1));
}

// --- names ---

TEST_F(FilesTest, DosNamesReachALowerCaseTree) {
  dir.write("ra/config.ra", "C:\\RA\\MSGBASE\r\n");
  ::setenv("TALVIK_DRIVE_C", dir.path().c_str(), 1);
  // The name stops at the zero byte, so the text after it plays no part. The drive letter maps to
  // the temporary directory, and RA\CONFIG.RA finds ra/config.ra although both parts differ in
  // case.
  openForInput("C:\\RA\\CONFIG.RA\0ignored"s, 1);
  EXPECT_EQ(readLine(1), "C:\\RA\\MSGBASE");
  close(1);
  // A lower-case drive letter and a doubled backslash are accepted. The folder is found as ra,
  // while the file does not exist yet and is created.
  openRecords("c:\\\\RA\\MSGHDR.BBS", 1, kHeader, RecordAccess::ReadOnly);
  close(1);
  EXPECT_TRUE(dir.exists("ra/MSGHDR.BBS"));  // created as the tool spells it
}

// --- failures ---

TEST_F(FilesTest, FailuresEndTheRunWithTheirNumber) {
  dir.write("h.bbs", pattern(2 * kHeader));
  dir.write("empty", "");
  dir.write("long.txt", std::string(32767, 'z'));
  dir.makeDirectory("folder");
  ::setenv("TALVIK_DRIVE_C", dir.path().c_str(), 1);
  const std::string h = dir.path("h.bbs");
  // The action receives the call site from outside and passes it only to the call under test, so
  // the report can be compared with a site that the test knows.
  struct Row {
    const char* label;
    std::function<void(const Here&)> action;
    const char* message;
  };
  // Static, so that the lambdas without a capture can use it too.
  static std::uint8_t buffer[kHeader];
  // Some rows fix which check comes first. Record 0 on a closed slot is reported as a bad record
  // number, so the number is checked before the slot. An append slot answers the end test with
  // "Bad file mode" but a line read with "Input past end of file".
  const Row rows[] = {
      {"input of a missing file", [&](const Here& at) { openForInput(dir.path("none"), 1, at); },
       "File not found"},
      {"missing directory", [&](const Here& at) { openForInput(dir.path("no/x.lax"), 1, at); },
       "Path not found"},
      {"missing directory for records",
       [&](const Here& at) { openRecords(dir.path("no/h"), 1, -1, RecordAccess::ReadOnly, at); },
       "Path not found"},
      {"unmapped drive", [](const Here& at) { openForAppend("Q:\\CONFIG.RA", 1, at); },
       "Path not found"},
      {"directory opened for input",
       [&](const Here& at) { openForInput(dir.path("folder"), 1, at); }, "Path/File access error"},
      {"directory opened for records",
       [](const Here& at) { openRecords("C:\\FOLDER", 1, -1, RecordAccess::ReadOnly, at); },
       "Path/File access error"},
      {"slot already open",
       [&](const Here& at) {
         openRecords(h, 1, kHeader, RecordAccess::ReadOnly);
         openForInput(h, 1, at);
       },
       "File already open"},
      {"append to a file open in another slot",
       [&](const Here& at) {
         // Slot 2 holds the file under its lower-case name while the append asks for H.BBS, so the
         // clash has to be found on the resolved file and not on the spelling.
         openForInput(h, 2);
         openForAppend(dir.path("H.BBS"), 1, at);
       },
       "File already open"},
      {"empty name", [](const Here& at) { openForInput("", 1, at); }, "Bad file name or number"},
      {"wildcard name", [](const Here& at) { openForInput("*.BBS", 1, at); }, "Bad file name"},
      {"slot 0", [&](const Here& at) { openForInput(h, 0, at); }, "Bad file name or number"},
      {"slot 256", [&](const Here& at) { openForAppend(h, 256, at); }, "Bad file name or number"},
      {"record length 0", [&](const Here& at) { openRecords(h, 1, 0, RecordAccess::ReadOnly, at); },
       "Illegal function call"},
      {"record length -2",
       [&](const Here& at) { openRecords(h, 1, -2, RecordAccess::WriteOnly, at); },
       "Illegal function call"},
      {"record 0 on a slot not open", [](const Here& at) { readRecord(1, 0, buffer, 1, at); },
       "Bad record number"},
      {"record op on a slot not open", [](const Here& at) { readRecord(1, 1, buffer, 1, at); },
       "Bad file name or number"},
      {"record offset beyond 32 bits",
       [&](const Here& at) {
         // Record 200,000 would start at 199,999 * 32,767 = 6,553,367,233, which is above the
         // 4,294,967,295 that 32 bits can hold.
         openRecords(h, 1, 32767, RecordAccess::ReadOnly);
         readRecord(1, 200000, buffer, 1, at);
       },
       "Bad record number"},
      {"length above the record length",
       [&](const Here& at) {
         // The record length of the slot is the limit, not the size of the file: 11 bytes are
         // refused for records of 10 although the file holds far more.
         openRecords(h, 1, 10, RecordAccess::ReadOnly);
         readRecord(1, 1, buffer, 11, at);
       },
       "Bad record length"},
      {"record op on an input slot",
       [&](const Here& at) {
         openForInput(h, 1);
         readRecord(1, 1, buffer, 1, at);
       },
       "Bad file mode"},
      {"end test on an append slot",
       [&](const Here& at) {
         openForAppend(h, 1);
         atEnd(1, at);
       },
       "Bad file mode"},
      {"read from a write-only slot",
       [&](const Here& at) {
         // The slot is a record slot, so its mode fits and the refusal is about access. The same
         // read on a slot opened for lines gives "Bad file mode".
         openRecords(h, 1, kHeader, RecordAccess::WriteOnly);
         readRecord(1, 1, buffer, kHeader, at);
       },
       "Path/File access error"},
      {"write to a read-only slot",
       [&](const Here& at) {
         openRecords(h, 1, kHeader, RecordAccess::ReadOnly);
         writeRecord(1, 1, buffer, kHeader, at);
       },
       "Path/File access error"},
      {"line past the end",
       [&](const Here& at) {
         openForInput(dir.path("empty"), 1);
         readLine(1, at);
       },
       "Input past end of file"},
      {"line from an append slot",
       [&](const Here& at) {
         openForAppend(h, 1);
         readLine(1, at);
       },
       "Input past end of file"},
      {"line of 32,767 bytes",
       [&](const Here& at) {
         // One byte more than the longest line that the line tests accept, which is 32,766.
         openForInput(dir.path("long.txt"), 1);
         readLine(1, at);
       },
       "Illegal function call"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Here at = Here::current();
    const std::string report = reportOf([&] { row.action(at); });
    test::expectReport(report, row.message);
    EXPECT_THAT(report, HasSubstr(siteText(at)));  // the caller's site
  }
  // None of the runs may have changed the file, including the refused write and the openings for
  // append.
  EXPECT_EQ(dir.read("h.bbs"), pattern(2 * kHeader));
}

// --- permissions, as an unprivileged user ---

void dropPrivileges() {
  // Without root there is nothing to give up, and the process is already bound by the permission
  // bits.
  if (::geteuid() != 0) return;
  const uid_t nobody = 65534;
  // Groups go first, because the right to change them is lost with the user id. Real, effective
  // and saved ids are all set, so none is left to return to.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
      ::setresuid(nobody, nobody, nobody) != 0) {
    // Neither 0 nor the 99 of reportOf, so both users of this function see a failure and the two
    // cases can be told apart.
    std::_Exit(98);
  }
}

void FilesTest::expectAccessErrorsUnprivileged(std::span<const Refusal> rows) {
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.label);
    // The privileges are dropped inside the child. The test process keeps its own and can still
    // read the files and clean up afterwards.
    const std::string report = reportOf([&] {
      dropPrivileges();
      row.action();
    });
    test::expectReport(report, "Path/File access error");
  }
}

// Whether a child can drop its privileges and still reach `path`.
bool canWorkUnprivileged(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    dropPrivileges();
    // access checks with the real user id, which is why dropPrivileges changes that one as well.
    // _Exit keeps the child from running on into the rest of the tests.
    std::_Exit(::access(path.c_str(), F_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that was killed, or that left with 98 because it could not change its ids, counts as a
  // no.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FilesTest, AccessRefusalsAsAnUnprivilegedUser) {
  ::chmod(dir.path().c_str(), 0755);
  // The directory was opened to 0755 just before, so that the other user can reach the files in
  // it. What is refused then depends on the modes of the single entries.
  dir.write("readonly.ra", "X");
  ::chmod(dir.path("readonly.ra").c_str(), 0444);
  dir.write("writeonly.ra", "X");
  ::chmod(dir.path("writeonly.ra").c_str(), 0222);
  dir.write("locked/file", "X");
  ::chmod(dir.path("locked").c_str(), 0555);
  // Root is not held back by mode bits, and another user may be unable to reach the directory at
  // all; in either case the rows would fail for the wrong reason.
  if (!canWorkUnprivileged(dir.path("readonly.ra"))) {
    GTEST_SKIP() << "cannot drop privileges to uid 65534 here (or it cannot reach " << dir.path()
                 << "), so refusals cannot be provoked";
  }
  // A write-only file is refused for append as well, so that opening needs to read the file too.
  const Refusal rows[] = {
      {"read-only file for append", [&] { openForAppend(dir.path("readonly.ra"), 1); }},
      {"read-only file write-only",
       [&] { openRecords(dir.path("readonly.ra"), 1, -1, RecordAccess::WriteOnly); }},
      {"write-only file for append", [&] { openForAppend(dir.path("writeonly.ra"), 1); }},
      {"write-only file for input", [&] { openForInput(dir.path("writeonly.ra"), 1); }},
      {"creating in a protected directory",
       [&] { openRecords(dir.path("locked/new"), 1, -1, RecordAccess::ReadOnly); }},
  };
  expectAccessErrorsUnprivileged(rows);
  EXPECT_EQ(dir.read("readonly.ra"), "X");
  EXPECT_FALSE(dir.exists("locked/new"));
}

// --- host failures injected through the seam ---

std::string g_events;

ssize_t pwriteNoSpace(int, const void*, size_t, off_t) {
  errno = ENOSPC;
  return -1;
}
// Really writes the first half, so there are bytes on disk to undo, and returns a short count
// without an error. A caller that goes on with the rest never finishes: of 8 bytes it gets 4, 2
// and 1 written, then 0.
ssize_t pwriteHalf(int fd, const void* buffer, size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count / 2, offset);
}
ssize_t preadIoError(int, void*, size_t, off_t) {
  errno = EIO;
  return -1;
}
ssize_t preadNoMedium(int, void*, size_t, off_t) {
  errno = ENOMEDIUM;
  return -1;
}
// Another program's lock on the bytes refuses the transfer itself (a
// Windows byte-range lock, a mandatory lock).
ssize_t preadLocked(int, void*, size_t, off_t) {
  errno = EBUSY;
  return -1;
}
// EAGAIN here and EBUSY for the read are two ways for a host to say "locked"; both are expected to
// give "Permission denied".
ssize_t pwriteLocked(int, const void*, size_t, off_t) {
  errno = EAGAIN;
  return -1;
}
int syncIoError(int) {
  errno = EIO;
  return -1;
}
int syncNoSpace(int) {
  errno = ENOSPC;
  return -1;
}
// Refuses opening with g_openError and creating with g_createError; 0
// lets the call through.
int g_openError = 0;
int g_createError = 0;
int openRefusing(const char* path, int flags, mode_t mode) {
  // O_CREAT tells the two kinds of call apart. With g_openError at ENOENT the plain open finds
  // nothing, and the creating call that follows meets g_createError.
  const int error = (flags & O_CREAT) != 0 ? g_createError : g_openError;
  if (error == 0) return ::open(path, flags, mode);
  errno = error;
  return -1;
}
constexpr char kClosedMark[] = "<closed>";
int closeAndMark(int fd) {
  // Goes straight to the descriptor, past the stdio buffer, so the mark stands in the report file
  // at the point where the close happened. The terminating zero is left out.
  if (::write(STDOUT_FILENO, kClosedMark, sizeof kClosedMark - 1) < 0) return -1;
  return ::close(fd);
}
// Notes its name and does the real work, so g_events shows both the number and the order of the
// calls.
int countingSync(int fd) {
  g_events += "sync ";
  return ::fdatasync(fd);
}
int countingClose(int fd) {
  g_events += "close ";
  return ::close(fd);
}

TEST_F(FilesTest, HostFailuresBecomeErrorNumbers) {
  const std::string content = pattern(2 * kHeader);
  static const std::uint8_t record[kHeader] = {};
  struct Row {
    const char* label;
    std::function<void(HostIo&)> inject;
    std::function<void(const std::string&)> action;
    const char* message;
    // Whether the slot is closed before the report is written. The rows that write expect it,
    // those that only read do not.
    bool closedBeforeReport;
  };
  // The file has two records, so this one lengthens it, and undoing it means cutting the file back
  // to its old size.
  const auto writeThird = [](const std::string& name) {
    openRecords(name, 1, kHeader, RecordAccess::WriteOnly);
    writeRecord(1, 3, record, kHeader);
    close(1);
  };
  // In place, through a slot that can read what it overwrites.
  const auto rewriteSecond = [](const std::string& name) {
    openRecords(name, 1, kHeader, RecordAccess::ReadWrite);
    writeRecord(1, 2, record, kHeader);
    close(1);
  };
  const auto readFirst = [](const std::string& name) {
    openRecords(name, 1, kHeader, RecordAccess::ReadOnly);
    static std::uint8_t buffer[kHeader];
    readRecord(1, 1, buffer, kHeader);
  };
  const Row rows[] = {
      {"device full on write", [](HostIo& io) { io.pwrite = pwriteNoSpace; }, writeThird,
       "Disk full", true},
      {"short write leaves no partial record", [](HostIo& io) { io.pwrite = pwriteHalf; },
       writeThird, "Disk full", true},
      {"I/O error on read", [](HostIo& io) { io.pread = preadIoError; }, readFirst,
       "Device I/O error", false},
      {"drive not ready on read", [](HostIo& io) { io.pread = preadNoMedium; }, readFirst,
       "Disk not ready", false},
      {"I/O error on the sync at close", [](HostIo& io) { io.fdatasync = syncIoError; }, writeThird,
       "Device I/O error", true},
      {"device full on the sync at close", [](HostIo& io) { io.fdatasync = syncNoSpace; },
       writeThird, "Disk full", true},
      {"short write in place is put back", [](HostIo& io) { io.pwrite = pwriteHalf; },
       rewriteSecond, "Disk full", true},
      {"I/O error on the sync of a write in place", [](HostIo& io) { io.fdatasync = syncIoError; },
       rewriteSecond, "Device I/O error", true},
      {"another program's lock on the bytes read", [](HostIo& io) { io.pread = preadLocked; },
       readFirst, "Permission denied", false},
      {"another program's lock on the bytes written", [](HostIo& io) { io.pwrite = pwriteLocked; },
       rewriteSecond, "Permission denied", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    dir.write("h.bbs", content);
    const std::string report = reportOf([&] {
      // The rows replace pread, pwrite or fdatasync but not close, so the mark stays in force.
      hostIo().close = closeAndMark;
      row.inject(hostIo());
      row.action(dir.path("h.bbs"));
    });
    const std::size_t closed = report.find(kClosedMark);
    const std::size_t reported = report.find(" in module ");
    // find returns its largest value for text that is absent. A row with false therefore accepts a
    // close after the report as well as none, while a row with true needs the mark to be there.
    EXPECT_EQ(closed < reported, row.closedBeforeReport) << report;
    // Once only: the end of the run does not meet the failing slot again.
    test::expectReport(report, row.message);
    // A failed write, or one that could not be made durable, leaves the
    // file byte for byte as it was.
    EXPECT_EQ(dir.read("h.bbs"), content);
  }
}

// Reads that start a record: a read's loop that goes on after a short
// count is not another read of it.
int g_preads = 0;
ssize_t countingPread(int fd, void* buffer, size_t count, off_t offset) {
  // Record starts are the multiples of kHeader. If record 2 is cut off after 100 bytes, the read
  // goes on at kHeader + 100, which is no multiple and is not counted.
  if (offset % kHeader == 0) ++g_preads;
  return ::pread(fd, buffer, count, offset);
}

// A record read and then rewritten through one slot is read once: what was
// read is the copy that a failed sync puts back, also where the file ended
// inside that record or before it.
TEST_F(FilesTest, ARecordReadBeforeItsWriteIsItsUndoCopy) {
  static const std::uint8_t record[kHeader] = {};
  struct Row {
    const char* label;
    std::size_t fileLength;
    // Reading record 2 itself supplies the undo copy; reading another one does not, and the write
    // then has to fetch record 2 first.
    int readFirst;  // the record read before the write of record 2
    int expectedReads;
  };
  // In the second row the file holds only 100 bytes of record 2. The read fills the rest with
  // zeros and the write lengthens the file to two records, so the undo must restore those 100
  // bytes and the old length too. In the last row record 3 is read past the end and record 2 still
  // needs a read of its own, which makes two.
  const Row rows[] = {
      {"the record written, inside the file", 3 * kHeaderSize, 2, 1},
      {"the record written, the file ending inside it", kHeaderSize + 100, 2, 1},
      {"the record written, past the file's end", kHeaderSize, 2, 1},
      {"another record: the written one is read for its copy", 3 * kHeaderSize, 1, 2},
      {"another record, the file ending before the written one", kHeaderSize, 3, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string content = pattern(row.fileLength);
    dir.write("h.bbs", content);
    const std::string report = reportOf([&] {
      hostIo().pread = countingPread;
      hostIo().fdatasync = syncIoError;
      openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::ReadWrite);
      std::uint8_t buffer[kHeader];
      g_preads = 0;
      readRecord(1, row.readFirst, buffer, kHeader);
      writeRecord(1, 2, record, kHeader);
      // Printed and flushed before the close, because the close ends the run and the count has to
      // be in the file by then.
      std::printf("<%d reads>", g_preads);
      std::fflush(stdout);
      // The sync at close fails, which triggers the undo and then the report.
      close(1);
    });
    EXPECT_THAT(report, HasSubstr("<" + std::to_string(row.expectedReads) + " reads>"));
    test::expectReport(report, "Device I/O error");
    EXPECT_EQ(dir.read("h.bbs"), content);
  }
}

// Closes for real, as a flush that fails on a network file system does,
// and then says it failed.
int closeThenFail(int fd) {
  ::close(fd);
  // Set after the real close, which could change errno itself.
  errno = EIO;
  return -1;
}

// A record that was made durable stays written when the close then fails,
// and is named in the lines after the run, after the report; one whose
// sync failed is put back and named nowhere.
TEST_F(FilesTest, ACloseFailingAfterTheSyncLeavesTheRecordWrittenAndNamed) {
  std::uint8_t record[kHeader];
  std::memset(record, 'N', sizeof record);
  const std::string content = pattern(3 * kHeaderSize);
  // The first two records as before and the third made of N, as left when the sync succeeded
  // before the close failed.
  const std::string written = content.substr(0, 2 * kHeaderSize) + recordBytes(record, kHeader);
  struct Row {
    const char* label;
    std::function<void(HostIo&)> inject;
    const char* message;
    std::string expectedFile;
    const char* noted;  // nothing noted: nullptr
  };
  const Row rows[] = {
      {"the close fails after the sync", [](HostIo& io) { io.close = closeThenFail; },
       "Device I/O error", written, "<noted 3>"},
      {"the sync fails", [](HostIo& io) { io.fdatasync = syncIoError; }, "Device I/O error",
       content, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    dir.write("h.bbs", content);
    const std::string report = reportOf([&] {
      ::dup2(STDOUT_FILENO, STDERR_FILENO);  // the lines after the run, in the same file
      // The two texts go around the record number, so record 3 is named as "<noted 3>".
      noteIfDurableButNotClosed("<noted ", ">");
      openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::ReadWrite);
      writeRecord(1, 3, record, kHeader);
      // Injected only now, so the opening and the write go through the real calls and the failure
      // falls into the close.
      row.inject(hostIo());
      close(1);
    });
    test::expectReport(report, row.message);
    const std::size_t noted = report.find("<noted");
    if (row.noted == nullptr) {
      EXPECT_EQ(noted, std::string::npos) << report;
    } else {
      ASSERT_NE(noted, std::string::npos) << report;
      // Both searches must land on the same position: the first note in the text is then the one
      // for the expected record.
      EXPECT_EQ(noted, report.find(row.noted)) << report;
      EXPECT_GT(noted, report.find(" in module ")) << report;
    }
    EXPECT_EQ(dir.read("h.bbs"), row.expectedFile);
  }
}

// Each way of opening slot 1, for the rows that try them all; a record
// slot with `recordLength`.
enum Opening { Input, Append, ReadOnly, WriteOnly, ReadWrite };

// The record length counts only for the three record kinds; -1 selects the default of 128, and the
// other two ignore it.
void openAs(Opening opening, const std::string& name, std::int16_t recordLength) {
  switch (opening) {
    case Input:
      openForInput(name, 1);
      break;
    case Append:
      openForAppend(name, 1);
      break;
    case ReadOnly:
      openRecords(name, 1, recordLength, RecordAccess::ReadOnly);
      break;
    case WriteOnly:
      openRecords(name, 1, recordLength, RecordAccess::WriteOnly);
      break;
    case ReadWrite:
      openRecords(name, 1, recordLength, RecordAccess::ReadWrite);
      break;
  }
}

TEST_F(FilesTest, OpeningRefusalsByKind) {
  dir.write("there", "X");
  struct Row {
    Opening kind;
    int openError;
    int createError;  // with the file missing (the open refused with ENOENT)
    const char* message;
  };
  // The message depends on the kind of opening as well as on the error: EMFILE is "File not found"
  // for line input but "Path/File access error" for records. Running out of space while creating
  // gives "Too many files", whereas the same ENOSPC during a write gives "Disk full".
  const Row rows[] = {
      {Input, EMFILE, 0, "File not found"},
      {ReadOnly, EMFILE, 0, "Path/File access error"},
      {Input, EBUSY, 0, "Permission denied"},
      {Append, EAGAIN, 0, "Permission denied"},
      {WriteOnly, ETXTBSY, 0, "Permission denied"},
      {Input, EACCES, 0, "Path/File access error"},
      {Append, EISDIR, 0, "Path/File access error"},
      {Input, EIO, 0, "Device I/O error"},
      {WriteOnly, EROFS, 0, "Permission denied"},  // medium write-protected
      {ReadOnly, ENXIO, 0, "Device unavailable"},
      {Append, EMEDIUMTYPE, 0, "Disk-media error"},
      {ReadOnly, ENOENT, ENOSPC, "Too many files"},
      {Append, ENOENT, EMLINK, "Too many files"},
      {WriteOnly, ENOENT, EDQUOT, "Too many files"},
      {ReadOnly, ENOENT, EPERM, "Path/File access error"},
      {WriteOnly, ENOENT, EROFS, "Permission denied"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("kind " + std::to_string(row.kind) + ", open errno " +
                 std::to_string(row.openError) + ", create errno " +
                 std::to_string(row.createError));
    // Set in the test process before the child is started, which inherits the values.
    g_openError = row.openError;
    g_createError = row.createError;
    // A refused creation needs a file that is really not there: one that
    // resolution saw on disk is looked for again instead.
    const std::string name = dir.path(row.openError == ENOENT ? "missing" : "there");
    const std::string report = reportOf([&] {
      hostIo().open = openRefusing;
      openAs(row.kind, name, -1);
    });
    test::expectReport(report, row.message);
  }
}

TEST_F(FilesTest, ClosingSyncsOnlyWhatWasWritten) {
  dir.write("h.bbs", pattern(2 * kHeader));
  dir.write("x.lax", "A\r\n");
  static std::uint8_t buffer[kHeader];
  struct Row {
    const char* label;
    std::function<void()> session;
    const char* events;
  };
  const Row rows[] = {
      {"record written",
       [&] {
         openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::WriteOnly);
         writeRecord(1, 1, buffer, kHeader);
         close(1);
       },
       "sync close "},
      {"records read",
       [&] {
         openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::ReadOnly);
         readRecord(1, 1, buffer, kHeader);
         close(1);
       },
       "close "},
      {"opened write-only, nothing written",
       [&] {
         openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::WriteOnly);
         close(1);
       },
       "close "},
      {"lines read",
       [&] {
         openForInput(dir.path("x.lax"), 1);
         readLine(1);
         close(1);
       },
       "close "},
  };
  // Replaced in the test process itself, since these sessions succeed and return; TearDown puts
  // the real calls back.
  hostIo().fdatasync = countingSync;
  hostIo().close = countingClose;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    g_events.clear();
    row.session();
    EXPECT_EQ(g_events, row.events);
  }
}

TEST_F(FilesTest, SignalPathSyncsAndClosesOnce) {
  dir.write("h.bbs", pattern(2 * kHeader));
  dir.write("x.lax", "A\r\n");
  hostIo().fdatasync = countingSync;
  hostIo().close = countingClose;
  openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::WriteOnly);
  static const std::uint8_t record[kHeader] = {};
  writeRecord(1, 1, record, kHeader);
  openForInput(dir.path("x.lax"), 2);
  // Cleared after the set-up, so only the calls made by the closing functions are compared.
  g_events.clear();
  closeAllFromSignal();
  // Slot 1 was written and is synced before its close; slot 2 was only opened for lines and is
  // just closed.
  EXPECT_EQ(g_events, "sync close close ");
  // A second pass, and the ordinary closeAll after it, must find the slots already closed. Closing
  // a descriptor number again could hit a file that has been given the same number since.
  closeAllFromSignal();
  closeAll();
  EXPECT_EQ(g_events, "sync close close ");
}

}  // namespace
}  // namespace talvik

namespace talvik {
namespace {

// --- names a folder that cannot be listed hides ---

TEST_F(FilesTest, UnlistableFolderRefusesInsteadOfCreatingBeside) {
  // Names on disk in lower case, in a folder the user may enter but not
  // list: whether MSGHDR.BBS is there under another spelling cannot be told.
  ::chmod(dir.path().c_str(), 0755);
  dir.write("base/msghdr.bbs", "H");
  dir.write("base/config.ra", "C");
  dir.makeDirectory("base/msgbase");
  const uid_t nobody = 65534;
  ASSERT_EQ(::chown(dir.path("base").c_str(), nobody, nobody), 0);
  // The owner gets write and search permission but no read permission. The child, running as that
  // owner, could create a file here, so the host itself would not stop a wrong creation; only the
  // refusal to guess at hidden names does.
  ASSERT_EQ(::chmod(dir.path("base").c_str(), 0311), 0);
  // The exact lower-case name can be reached without listing the folder, so this probe succeeds
  // where the upper-case names of the rows cannot be settled.
  if (!canWorkUnprivileged(dir.path("base/msghdr.bbs"))) {
    GTEST_SKIP() << "cannot drop privileges to uid 65534 here";
  }
  ::setenv("TALVIK_DRIVE_C", dir.path().c_str(), 1);
  const Refusal rows[] = {
      {"record file", [] { openRecords("C:\\BASE\\MSGHDR.BBS", 1, kHeader, RecordAccess::ReadOnly); }},
      {"append probe", [] { openForAppend("C:\\BASE\\CONFIG.RA", 1); }},
      {"line input", [] { openForInput("C:\\BASE\\CONFIG.RA", 1); }},
      {"a folder on the way", [] {
         openRecords("C:\\BASE\\MSGBASE\\MSGHDR.BBS", 1, kHeader, RecordAccess::ReadOnly);
       }},
  };
  expectAccessErrorsUnprivileged(rows);
  ::chmod(dir.path("base").c_str(), 0755);
  // A file created beside the existing one would carry the spelling of the request, which is what
  // these names look for.
  EXPECT_FALSE(dir.exists("base/MSGHDR.BBS"));
  EXPECT_FALSE(dir.exists("base/CONFIG.RA"));
  EXPECT_FALSE(dir.exists("base/msgbase/MSGHDR.BBS"));
  EXPECT_EQ(dir.read("base/msghdr.bbs"), "H");
}

// --- another program's locks, as share modes ---

// A process that holds a lock on `path` until the object goes away.
class LockHolder {
 public:
  // Takes the lock in a child, because locks of the test process itself would not conflict with
  // its own openings, and returns only after the child has said whether it got it.
  LockHolder(const std::string& path, short type, bool openFileDescriptionLock) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(path.c_str(), O_RDWR);
      // Zeroed start and length cover the whole file, however long it grows. Open file description
      // locks also require the process id field to be zero.
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      // Both commands fail at once instead of waiting when the lock cannot be had. The first kind
      // belongs to the open file description, the second to the process.
      const int command = openFileDescriptionLock ? F_OFD_SETLK : F_SETLK;
      const char ok = fd >= 0 && ::fcntl(fd, command, &lock) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) std::_Exit(1);
      ::pause();
      std::_Exit(0);
    }
    ::close(ready[1]);
    // The parent has closed its own writing end, so a child that dies without an answer makes the
    // read return 0 instead of waiting forever.
    char ok = 'n';
    locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    // The id is -1 when the pipe or the fork failed, and kill with -1 would signal every process
    // it may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST_F(FilesTest, AnotherProcesssLockIsAConflictingShare) {
  dir.write("MSGHDR.BBS", pattern(kHeader));
  const std::string name = dir.path("MSGHDR.BBS");
  struct Row {
    const char* label;
    short lock;
    bool ofd;
    Opening opening;
    bool conflicts;
  };
  // A write lock conflicts with each way of opening tried here, a read lock only with those that
  // write. That is why the read lock with a plain reading is the one row that goes through.
  const Row rows[] = {
      {"write lock, reading", F_WRLCK, false, ReadOnly, true},
      {"write lock, line input", F_WRLCK, false, Input, true},
      {"write lock, writing", F_WRLCK, false, WriteOnly, true},
      {"read lock, appending", F_RDLCK, false, Append, true},
      {"read lock, rewriting", F_RDLCK, false, ReadWrite, true},
      {"read lock, reading", F_RDLCK, false, ReadOnly, false},
      {"open file description write lock, reading", F_WRLCK, true, ReadOnly, true},
      {"open file description read lock, writing", F_RDLCK, true, WriteOnly, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    LockHolder holder(name, row.lock, row.ofd);
    // Without the lock in place, the rows that expect a conflict would fail for a reason unrelated
    // to the slots.
    ASSERT_TRUE(holder.locked());
    const auto open = [&] { openAs(row.opening, name, kHeader); };
    if (row.conflicts) {
      test::expectReport(reportOf(open), "Permission denied");
    } else {
      open();
      close(1);
    }
    // The test takes no lock of its own: the holder's stays alone.
    struct flock probe {};
    // A write lock clashes with a lock of either kind, so asking for one brings back whatever lock
    // is there. The query takes nothing; it replaces the type with that of the blocking lock, or
    // with F_UNLCK if there is none.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const int fd = ::open(name.c_str(), O_RDWR);
    ASSERT_EQ(::fcntl(fd, F_OFD_GETLK, &probe), 0);
    EXPECT_EQ(probe.l_type, row.lock);
    ::close(fd);
  }
  EXPECT_EQ(dir.read("MSGHDR.BBS"), pattern(kHeader));
}

// --- a slot that reads back what it rewrites ---

TEST_F(FilesTest, ExistingOpeningsNeverCreateAndReopeningTakesOnlyTheSameFile) {
  // A missing file gives false here, where openRecords would create it, and the run goes on.
  const std::string name = dir.path("MSGHDR.BBS");
  EXPECT_FALSE(openExistingRecords(name, 1, kHeader, RecordAccess::ReadOnly));
  EXPECT_FALSE(dir.exists("MSGHDR.BBS"));

  dir.write("MSGHDR.BBS", pattern(2 * kHeader));
  ASSERT_TRUE(openExistingRecords(name, 1, kHeader, RecordAccess::ReadOnly));
  // Taken while the slot is open, so it belongs to the file actually opened and not to whatever
  // has the name later.
  const FileIdentity scanned = fileIdentity(1);
  close(1);

  ASSERT_TRUE(reopenRecords(name, 1, kHeader, RecordAccess::ReadWrite, scanned));
  std::uint8_t record[kHeader];
  readRecord(1, 2, record, kHeader);
  EXPECT_EQ(recordBytes(record, kHeader), pattern(2 * kHeader).substr(kHeader));
  close(1);

  // The same bytes under the same name, but another file.
  ASSERT_EQ(::rename(name.c_str(), dir.path("old.bbs").c_str()), 0);
  // The old file was renamed and not deleted, so it still exists and the new one is certain to be
  // a different file, although name and bytes agree. The refusal must come from the identity.
  dir.write("MSGHDR.BBS", pattern(2 * kHeader));
  EXPECT_FALSE(reopenRecords(name, 1, kHeader, RecordAccess::ReadWrite, scanned));
  ASSERT_EQ(::unlink(name.c_str()), 0);
  // With the name gone the answer is again false, and nothing is created in its place.
  EXPECT_FALSE(reopenRecords(name, 1, kHeader, RecordAccess::ReadWrite, scanned));
  EXPECT_FALSE(dir.exists("MSGHDR.BBS"));
  // Another name of the very file is that file.
  ASSERT_EQ(::symlink(dir.path("old.bbs").c_str(), name.c_str()), 0);
  // The link leads to the renamed original, so its identity matches even though the path has
  // pointed to two other things in between.
  EXPECT_TRUE(reopenRecords(name, 1, kHeader, RecordAccess::ReadWrite, scanned));
  close(1);
  // A missing folder is also answered with false, where openRecords would end the run with "Path
  // not found".
  EXPECT_FALSE(reopenRecords(dir.path("gone/MSGHDR.BBS"), 1, kHeader, RecordAccess::ReadWrite,
                             scanned));
}

}  // namespace
}  // namespace talvik

namespace talvik {
namespace {

TEST_F(FilesTest, ARecordScanSeesWhatAnotherProgramAppendsMeanwhile) {
  // Three whole records and 40 bytes of a fourth; the file starts out with the first two only.
  const std::string content = pattern(3 * kHeader + 40);
  dir.write("h.bbs", content.substr(0, 2 * kHeader));
  openRecords(dir.path("h.bbs"), 1, kHeader, RecordAccess::ReadOnly);
  std::uint8_t record[kHeader];
  // Read before the file grows, so a length or bytes kept from this moment would be out of date
  // for the reads that follow.
  readRecord(1, 1, record, kHeader);
  EXPECT_EQ(recordBytes(record, kHeader), content.substr(0, kHeader));
  // Another program appends a record and a part of one while the slot is open.
  dir.write("h.bbs", content);
  // Record 3 did not exist when the slot was opened. It must come back whole and leave the end
  // flag false.
  readRecord(1, 3, record, kHeader);
  EXPECT_EQ(recordBytes(record, kHeader), content.substr(2 * kHeader, kHeader));
  EXPECT_FALSE(atEnd(1));
  readRecord(1, 4, record, kHeader);
  // The last 40 bytes of the content, then kHeader - 40 zeros, and the short read sets the end
  // flag.
  EXPECT_EQ(recordBytes(record, kHeader), content.substr(3 * kHeader) + std::string(kHeader - 40, '\0'));
  EXPECT_TRUE(atEnd(1));
  close(1);
}

}  // namespace
}  // namespace talvik
