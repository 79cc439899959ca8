// talvik-index and the native ramsg: the index rebuilt from the headers by
// the base's own rules (talvik-check then agrees), nothing written where
// nothing differs, the board's lock respected, each index file whole, old
// or new, whatever step fails; the native ramsg as talvik runs it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "demo/board.h"
#include "tests/support/fault_tmpfs.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/message_base_fixture.h"
#include "tests/support/pipes.h"
#include "tests/support/processes.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/sample_headers.h"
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

using Environment = std::vector<std::string>;

// These names are also the keys of the maps that indexBytes and indexOf return, so the loops below
// can call at(name) on either map. A name listed here but not given by indexOf would make at
// throw.
const char* const kIndexFiles[] = {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"};

// A base whose files the tests write, and talvik-index and talvik-check on it.
class Base : public MessageBaseFixture {
 public:
  using MessageBaseFixture::MessageBaseFixture;

  // The program starts in the work folder with the installation's environment, not in the base
  // folder, so it has to find the base through that environment as it would for a user.
  ProgramResult run(const std::string& program, std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, installation.environment(), installation.dir().path("work"));
  }
  ProgramResult index() { return run(TALVIK_INDEX_BINARY); }
  ProgramResult check() { return run(TALVIK_CHECK_BINARY); }

  /// Empty for a file that is not there.
  std::string read(const std::string& name) {
    return demo::readFile(installation.dir().path(folder(name)));
  }
  // The bytes come from the disk at the moment of the call, so a map taken before a run can be
  // compared with one taken after it. A missing file reads as an empty string here and cannot be
  // told from an empty one.
  std::map<std::string, std::string> indexBytes() {
    std::map<std::string, std::string> bytes;
    for (const char* name : kIndexFiles) bytes[name] = read(name);
    return bytes;
  }
  /// The index files as the board's rules have them for `headers`.
  static std::map<std::string, std::string> indexOf(const demo::MessageBaseFiles& files) {
    // The file names pair with three of the strings that demo::messageBase builds. Headers and
    // texts are left out, so a test that cares about them compares them itself.
    return {
        {"MSGIDX.BBS", files.index}, {"MSGTOIDX.BBS", files.toIndex}, {"MSGINFO.BBS", files.info}};
  }
};

// Bit 0 of the attribute marks a message as deleted; the other bits stay as they were. The header
// is taken by value, so the caller's copy is not marked.
demo::HeaderFields deletedFrom(demo::HeaderFields header) {
  header.attribute |= 1;
  return header;
}

// The demo's messages, as make_demo has them, by the base's own rules.
std::vector<demo::BoardMessage> lettersTo(const std::vector<std::string>& recipients) {
  // The area is the count so far plus one, taken before the message is added: Anna is in area 1,
  // Bert in area 2, Carla in area 3. Each message therefore counts in another area total of
  // MSGINFO.BBS, and a total written to the wrong place shows up.
  std::vector<demo::BoardMessage> messages;
  for (const std::string& to : recipients) {
    demo::HeaderFields header = kLiveHeader;
    header.to = to;
    header.area = static_cast<std::uint8_t>(messages.size() + 1);
    messages.push_back(boardMessage(header, "Hello " + to + ".\r"));
  }
  return messages;
}

std::vector<std::string> indexLines(const ProgramResult& run) {
  // A run that failed may print two lines or fewer. All of them are returned then, so that the
  // comparison fails with the real output in view instead of reading past the end.
  std::vector<std::string> lines = linesOf(run.out);
  // The base directory and the header count come first, the same in every run.
  return lines.size() > 2 ? std::vector<std::string>(lines.begin() + 2, lines.end()) : lines;
}

// --- the demo, after talvik's own undelete ---

TEST(IndexDemo, AfterAnUndeleteItRebuildsTheIndexAndTalvikCheckAgrees) {
  TempDir dir;
  const std::string root = dir.path();
  ASSERT_EQ(makeDemoWithStandIn(root), 0);
  const Environment env = installationEnvironment(root);
  // There is one answer for each of the demo's three deleted messages: the first comes back, the
  // other two stay deleted.
  dir.write("answers", "ynn");
  ASSERT_THAT(runProgram({TALVIK_BINARY}, env, root, dir.path("answers")).out,
              HasSubstr(" Undeleted  1  File(s)"));
  // Both files are read after talvik has run, since the undelete itself changes the headers. The
  // comparison further down is then about talvik-index alone.
  const std::string headers = dir.read("c/ra/msgbase/msghdr.bbs");
  const std::string texts = dir.read("c/ra/msgbase/msgtxt.bbs");

  const ProgramResult index = runProgram({TALVIK_INDEX_BINARY}, env, root);
  EXPECT_EQ(index.exitStatus, 0) << index.err;
  EXPECT_EQ(index.err, "");
  // Six headers with three deleted gave the old count of 3. One undelete leaves two deleted and
  // four live, so a single entry differs in each of the two index files. The message that came
  // back lies inside the range 1 to 5, so the numbers stay the same.
  EXPECT_EQ(index.out,
            "base directory: C:\\RA\\MSGBASE\\ -> " + root +
                "/c/ra/msgbase\n"
                "MSGHDR.BBS: 6 headers, 2 deleted\n"
                "MSGIDX.BBS: 1 of 6 entries changed\n"
                "MSGTOIDX.BBS: 1 of 6 entries changed\n"
                "MSGINFO.BBS: totals changed: 4 live messages, numbers 1 to 5 (it counted 3, "
                "numbers 1 to 5)\n"
                "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 6 headers\n");
  // The headers and texts are only read.
  EXPECT_EQ(dir.read("c/ra/msgbase/msghdr.bbs"), headers);
  EXPECT_EQ(dir.read("c/ra/msgbase/msgtxt.bbs"), texts);

  // The agreement is confirmed by a second program that reads the files again, not only by what
  // talvik-index says of its own work.
  const ProgramResult check = runProgram({TALVIK_CHECK_BINARY}, env, root);
  EXPECT_THAT(linesOf(check.out),
              Contains("index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 6 headers"))
      << check.out;
  EXPECT_EQ(check.exitStatus, 0) << check.out;
}

// --- bases of every shape ---

TEST(IndexBases, EachIsRebuiltByTheBoardsRulesAndTalvikCheckAgrees) {
  // A row starts from index files that fit one set of messages and headers that fit another, which
  // is how a base looks after headers were changed without a rebuild. Where both sets are the
  // same, the damage comes from the change function alone.
  struct Row {
    const char* label;
    std::vector<demo::BoardMessage> indexed;  // what the index files were written for
    std::vector<demo::BoardMessage> now;      // the headers now
    std::function<void(Base&)> change;        // to the files before they are written
    std::vector<std::string> lines;           // what talvik-index says per file
    // The default lets a row whose three files are all rewritten leave this out.
    std::vector<std::string> left = {};       // the files it leaves as they were
  };
  const std::vector<demo::BoardMessage> four = lettersTo({"Anna", "Bert", "Carla", "Dirk"});
  // Messages 1 and 4 are deleted, so the live numbers shrink from 1 to 4 down to 2 to 3. That
  // makes the rebuild work out both ends of the range anew, not only the count.
  std::vector<demo::BoardMessage> ends = four;
  ends.front().header = deletedFrom(ends.front().header);
  ends.back().header = deletedFrom(ends.back().header);
  std::vector<demo::BoardMessage> none = four;
  for (demo::BoardMessage& gone : none) gone.header = deletedFrom(gone.header);
  const std::string agreeFour =
      "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 4 headers";
  // An entry takes 3 bytes in MSGIDX.BBS and 36 in MSGTOIDX.BBS, so four surplus entries are the
  // 12 and 144 bytes reported for an empty header file. Cutting 20 bytes from the 144 leaves 124:
  // three whole entries and 16 bytes of the fourth, hence "1 of 4 entries changed". The last line
  // of each row is the verdict that talvik-check must give too.
  const Row rows[] = {
      {"the first and the last message deleted",
       four,
       ends,
       {},
       {"MSGIDX.BBS: 2 of 4 entries changed", "MSGTOIDX.BBS: 2 of 4 entries changed",
        "MSGINFO.BBS: totals changed: 2 live messages, numbers 2 to 3 (it counted 4, numbers 1 to "
        "4)",
        agreeFour}},
      {"every message deleted",
       four,
       none,
       {},
       {"MSGIDX.BBS: 4 of 4 entries changed", "MSGTOIDX.BBS: 4 of 4 entries changed",
        "MSGINFO.BBS: totals changed: 0 live messages (it counted 4, numbers 1 to 4)", agreeFour}},
      {"an empty MSGHDR.BBS",
       four,
       {},
       [](Base& b) { b.files.headers.clear(); },
       {"MSGIDX.BBS: 0 of 0 entries changed, and 12 bytes after the last one removed",
        "MSGTOIDX.BBS: 0 of 0 entries changed, and 144 bytes after the last one removed",
        "MSGINFO.BBS: totals changed: 0 live messages (it counted 4, numbers 1 to 4)",
        "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 0 headers"}},
      {"no index files at all",
       ends,
       ends,
       [](Base& b) { b.files.index = b.files.toIndex = b.files.info = "\x01"; },
       {"MSGIDX.BBS: made anew with 4 entries", "MSGTOIDX.BBS: made anew with 4 entries",
        "MSGINFO.BBS: made anew: 2 live messages, numbers 2 to 3", agreeFour}},
      {"MSGINFO.BBS cut short and MSGIDX.BBS a record long",
       ends,
       ends,
       [](Base& b) {
         // Six bytes hold just the lowest number, the highest number and the live count, without
         // the totals of the areas. The file is too short to compare, so its totals are reported
         // as written, with the old size.
         b.files.info.resize(6);
         // The length is given because the second byte is zero: built from the pointer alone, the
         // string would end after one byte and add no whole entry. The file grows from 12 to 15
         // bytes, and the surplus 3 are what the run reports as removed.
         b.files.index += std::string("\x05\x00\x01", 3);
       },
       {"MSGIDX.BBS: 0 of 4 entries changed, and 3 bytes after the last one removed",
        "MSGTOIDX.BBS: agrees with the headers; left as it was",
        "MSGINFO.BBS: totals written: 2 live messages, numbers 2 to 3 (it held 6 bytes)",
        agreeFour},
       {"MSGTOIDX.BBS"}},
      {"MSGTOIDX.BBS cut inside its last entry",
       ends,
       ends,
       [](Base& b) { b.files.toIndex.resize(b.files.toIndex.size() - 20); },
       {"MSGIDX.BBS: agrees with the headers; left as it was",
        "MSGTOIDX.BBS: 1 of 4 entries changed", "MSGINFO.BBS: its totals agree; left as it was",
        agreeFour},
       {"MSGIDX.BBS", "MSGINFO.BBS"}},
      {"the numbers of every header kept in MSGINFO.BBS",
       ends,
       ends,
       [](Base& b) {
         // The live messages are 2 and 3, but these two words say 1 to 4, the range with the
         // deleted headers counted in. The live count is not touched. Such totals are taken as
         // agreeing, so the row expects no file to be written.
         demo::putWord(b.files.info, 0, 1);
         demo::putWord(b.files.info, 2, 4);
       },
       {"MSGIDX.BBS: agrees with the headers; left as it was",
        "MSGTOIDX.BBS: agrees with the headers; left as it was",
        "MSGINFO.BBS: its totals agree; left as it was", agreeFour},
       {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"}},
      {"a partial last header that the index counts",
       four,
       four,
       [](Base& b) { b.files.headers.resize(3 * kHeaderSize + 100); },
       {"MSGIDX.BBS: agrees with the headers; left as it was",
        "MSGTOIDX.BBS: agrees with the headers; left as it was",
        "MSGINFO.BBS: its totals agree; left as it was", agreeFour},
       {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Base base(row.indexed);
    // Only the headers are exchanged. The index files and texts still belong to the messages the
    // base was made from, and this mismatch is what the run has to find.
    base.files.headers = demo::messageBase(row.now).headers;
    // The expected files are worked out from the row's messages before the change function runs,
    // so damage done to the base cannot leak into what the test expects.
    const std::map<std::string, std::string> expected = Base::indexOf(demo::messageBase(row.now));
    // Several rows give no function, and calling an empty std::function throws.
    if (row.change) row.change(base);
    base.write();
    // "\x01" stands for a file that is not there.
    for (const char* name : kIndexFiles) {
      // The fixture writes every file it has, so a file that should be missing is first written
      // with the marker byte and then removed.
      if (base.read(name) == "\x01")
        std::filesystem::remove(base.installation.dir().path(Base::folder(name)));
    }
    // This is read from the disk after the removals, as the files stand when the run begins. It is
    // the value that files in the left list must still have.
    const std::map<std::string, std::string> before = base.indexBytes();
    const ProgramResult index = base.index();
    EXPECT_EQ(index.exitStatus, 0) << index.err;
    EXPECT_THAT(indexLines(index), ElementsAreArray(row.lines)) << index.out;
    const std::map<std::string, std::string> after = base.indexBytes();
    for (const char* name : kIndexFiles) {
      SCOPED_TRACE(name);
      // A file left as it was is byte for byte the old one; a new one is
      // exactly what the board's rules give.
      const bool left = std::find(row.left.begin(), row.left.end(), name) != row.left.end();
      // Comparing with the old bytes matters where a kept file differs from what the rules would
      // write, as with the range 1 to 4 kept in MSGINFO.BBS.
      EXPECT_EQ(after.at(name), left ? before.at(name) : expected.at(name));
    }
    const ProgramResult check = base.check();
    EXPECT_THAT(linesOf(check.out), Contains(row.lines.back())) << check.out;
  }
}

// A second run finds nothing to do and touches nothing: no file renamed,
// written or given another time.
TEST(IndexBases, ASecondRunWritesNothing) {
  Base base(lettersTo({"Anna", "Bert", "Carla"}));
  // The middle message is deleted in the headers but not in the index, so the first run has real
  // work to do. The second run is then tested on files that talvik-index wrote itself.
  base.files.headers =
      demo::messageBase({boardMessage(kLiveHeader, "a"), boardMessage(kDeletedHeader, "b"),
                         boardMessage(kLiveHeader, "c")})
          .headers;
  base.write();
  ASSERT_EQ(base.index().exitStatus, 0);
  // The snapshot is taken between the two runs, so it holds what the first one wrote, and a
  // difference can come only from the second.
  const TreeSnapshot before = snapshotTree(base.root());
  const ProgramResult again = base.index();
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_THAT(indexLines(again),
              ElementsAreArray(
                  {"MSGIDX.BBS: agrees with the headers; left as it was",
                   "MSGTOIDX.BBS: agrees with the headers; left as it was",
                   "MSGINFO.BBS: its totals agree; left as it was",
                   "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 3 headers"}));
  EXPECT_EQ(treeDifferences(before, snapshotTree(base.root())), "");
}

// Standard output a pipe that another program left non-blocking and full:
// the report waits for room and arrives whole, and the run says it is done.
TEST(IndexBases, ItWritesItsWholeReportToANonBlockingPipeThatIsFullAtTheStart) {
  Base base(lettersTo({"Anna", "Bert", "Carla"}));
  base.write();
  // This run brings the base to agreement, whatever it finds. The next two runs then meet the same
  // files and must print the same report, which lets one serve as the expected text for the other.
  ASSERT_EQ(base.index().exitStatus, 0);
  const ProgramResult expected = base.index();  // the report of a base that agrees
  ASSERT_THAT(expected.out, HasSubstr("left as it was"));

  Pipe output;
  // A small pipe fills quickly. The call returns the size the pipe really got, so a value above
  // zero means it worked.
  ASSERT_GT(::fcntl(output.write, F_SETPIPE_SZ, 4096), 0);
  // The non-blocking flag belongs to the open pipe end and not to one descriptor, so the program
  // inherits it with its standard output. A write to the full pipe then fails with EAGAIN instead
  // of waiting.
  setNonBlocking(output.write);
  const std::string filler = fillPipe(output.write);
  PtyOptions options;
  options.argv = {TALVIK_INDEX_BINARY};
  options.env = base.installation.environment();
  options.cwd = base.installation.dir().path("work");
  options.stdoutFd = output.write;
  PtySession session(options);
  // A reader sees the end of a pipe only once no write end is open. If the test kept its own, the
  // drain below could not tell that the program had finished.
  output.closeWrite();
  // Long enough for a run that gave up on the full pipe to be gone.
  ASSERT_FALSE(session.waitExit(std::chrono::milliseconds(500)).has_value());
  // Reading makes room in the pipe, which is what the program has been waiting for. The filler
  // comes out first and the report follows it.
  const std::string got = drain(output.read, std::chrono::seconds(5));
  EXPECT_EQ(session.waitExit(std::chrono::seconds(10)), 0);
  // substr throws when its start lies past the end of the string, so too little output has to stop
  // the test here with a plain failure.
  ASSERT_GE(got.size(), filler.size());
  EXPECT_EQ(got.substr(filler.size()), expected.out);
}

// --- the board's lock ---

// Another program of the board holding a record lock on a file of the
// base, with the process-owned fcntl lock the board's programs take, until
// it lets go after `holdMs` or the object goes.
class LockHolder {
 public:
  // The lock is taken in a child process, since fcntl locks belong to a process and are dropped as
  // soon as it closes any descriptor of the file. A lock of the test's own would go the first time
  // the test read that file. One pipe tells the parent whether the child has the lock; the other
  // tells the child when to end.
  LockHolder(const std::string& path, short type, off_t start, off_t length, int holdMs = -1) {
    int ready[2];
    int release[2];
    // With no pipe there is no child either: pid_ stays -1 and holding() stays false, which is why
    // each test asserts holding() before it goes on.
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // fcntl grants a write lock only on a descriptor open for writing and a read lock only on
      // one open for reading, so the mode follows the type.
      const int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      // A length of 0 reaches to the end of the file however far it grows, so start 0 with length
      // 0 locks the whole file.
      lock.l_len = length;
      // F_SETLK does not wait. If something else has the lock already, the child answers "n" at
      // once and the test fails, instead of hanging.
      const bool held = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
      if (::write(ready[1], held ? "y" : "n", 1) != 1) ::_exit(1);
      // A negative time means the lock is kept until the object goes. Otherwise it is let go
      // early, but the child lives on and still waits for the parent below.
      if (holdMs >= 0) {
        ::usleep(static_cast<useconds_t>(holdMs) * 1000);
        lock.l_type = F_UNLCK;
        ::fcntl(fd, F_SETLK, &lock);
      }
      char byte;
      // No byte is ever sent through this pipe. The read returns 0 once the parent closes its
      // write end, which works only because the child closed its own copy of that end first.
      // Leaving the process then drops a lock that is still held.
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    // This read waits for the child's answer, so by the time the constructor returns the lock is
    // either in place or known to have failed. A child that dies without answering gives end of
    // file, since the parent closed its own write end just before, and counts as not holding.
    holding_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  // The pipe must be closed before the wait: the child ends only when it sees that close, so the
  // other order would wait for ever.
  ~LockHolder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // A copy would close the same descriptor and wait for the same child a second time.
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

TEST(IndexLocks, ALockAnotherProgramHoldsStopsItAndNoByteChanges) {
  struct Row {
    const char* file;
    short type;
    off_t start;
    off_t length;
    std::string why;
  };
  const std::string board = "another program holds the lock on MSGINFO.BBS at byte ";
  // The first two rows lock one of the bytes 406 and 407 each, so a rebuild that tried just one of
  // them would fail a row. The last row is a read lock on a single byte in the middle of a file:
  // even a shared lock is enough to stop the rebuild, because it conflicts with an exclusive one.
  const Row rows[] = {
      {"MSGINFO.BBS", F_WRLCK, 407, 1,
       board + "407 that the board's programs take while they update the base"},
      {"MSGINFO.BBS", F_WRLCK, 406, 1,
       board + "406 that the board's programs take while they update the base"},
      {"MSGHDR.BBS", F_WRLCK, 0, 0, "another program holds a lock on MSGHDR.BBS"},
      {"MSGTOIDX.BBS", F_RDLCK, 10, 1, "another program holds a lock on MSGTOIDX.BBS"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " at " + std::to_string(row.start));
    Base base(lettersTo({"Anna", "Bert"}));
    // The index is made stale on purpose. With nothing to change, the closing comparison would
    // pass even for a run that ignored the lock.
    base.files.headers =
        demo::messageBase({boardMessage(kDeletedHeader, "a"), boardMessage(kLiveHeader, "b")})
            .headers;
    base.write();
    LockHolder holder(base.installation.dir().path(Base::folder(row.file)), row.type, row.start,
                      row.length);
    ASSERT_TRUE(holder.holding());
    const TreeSnapshot before = snapshotTree(base.root());
    const ProgramResult index = base.index();
    EXPECT_EQ(index.exitStatus, 1);
    EXPECT_EQ(index.out, "");
    EXPECT_EQ(index.err,
              "talvik-index: " + row.why +
                  ", still after 3 seconds; nothing was changed: run talvik-index again once "
                  "that program has finished\n");
    EXPECT_EQ(treeDifferences(before, snapshotTree(base.root())), "");
  }
}

// A program that updates the base holds the lock for a moment.
TEST(IndexLocks, ItWaitsForALockThatIsLetGo) {
  Base base(lettersTo({"Anna", "Bert"}));
  base.files.headers =
      demo::messageBase({boardMessage(kDeletedHeader, "a"), boardMessage(kLiveHeader, "b")})
          .headers;
  base.write();
  // The lock goes after one second, well inside the three seconds after which a run gives up, as
  // the refusal in the test before this one says.
  LockHolder holder(base.installation.dir().path(Base::folder("MSGINFO.BBS")), F_WRLCK, 407, 1,
                    1000);
  ASSERT_TRUE(holder.holding());
  const ProgramResult index = base.index();
  EXPECT_EQ(index.exitStatus, 0) << index.err;
  EXPECT_EQ(
      base.read("MSGIDX.BBS"),
      demo::messageBase({boardMessage(kDeletedHeader, "a"), boardMessage(kLiveHeader, "b")}).index);
}

// A second run that opened the files while the first held the lock finds
// them replaced once it has the lock: it takes the new ones, which agree.
TEST(IndexLocks, ASecondRunAtTheSameTimeFindsTheIndexRebuilt) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  Base base(lettersTo({"Anna", "Bert"}));
  base.files.headers =
      demo::messageBase({boardMessage(kDeletedHeader, "a"), boardMessage(kLiveHeader, "b")})
          .headers;
  base.write();
  const std::string folder = base.installation.dir().path("c/ra/msgbase");
  // A new index file is written beside the old one under this name and renamed at the end. Its
  // presence therefore shows from outside that a run has got as far as writing.
  const std::string writing = folder + "/MSGIDX.BBS.talvik-index";
  ProgramResult first;
  // The first is held back a second in its first sync, under the lock.
  std::thread run([&] {
    // The -P option limits strace to calls on this one file, so only the sync of the new
    // MSGIDX.BBS is slowed. delay_enter counts in microseconds: 1000000 is the one second.
    first = runProgram({"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", writing, "-e",
                        "trace=fdatasync", "-e", "inject=fdatasync:delay_enter=1000000",
                        TALVIK_INDEX_BINARY},
                       tracedEnvironment(base.installation.environment()),
                       base.installation.dir().path("work"));
  });
  // The second run may start only when the first is writing and so has the lock. Started earlier,
  // it could win the lock and do the rebuild itself.
  eventually([&] { return std::filesystem::exists(writing); });
  const ProgramResult second = base.index();
  // The thread writes first, so it has to be joined before that result is read.
  run.join();
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_THAT(indexLines(second),
              ElementsAreArray(
                  {"MSGIDX.BBS: agrees with the headers; left as it was",
                   "MSGTOIDX.BBS: agrees with the headers; left as it was",
                   "MSGINFO.BBS: its totals agree; left as it was",
                   "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 2 headers"}));
}

// A tosser that opened MSGINFO.BBS and waits for its lock while the index
// is rebuilt: once it has the lock, it adds a message as the board's
// programs do (the files it finds by name then, the totals read from the
// file it locked, counted up and written back). Its update is kept.
TEST(IndexLocks, ATosserWaitingForTheLockKeepsItsUpdate) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  const std::vector<demo::BoardMessage> two = {boardMessage(kDeletedHeader, "a"),
                                               boardMessage(kLiveHeader, "b")};
  std::vector<demo::BoardMessage> three = two;
  three.push_back(boardMessage(kLiveHeader, "c"));
  // This is the base as it should look when both programs have done their part: the index rebuilt
  // for two messages and the third added behind them.
  const demo::MessageBaseFiles tossed = demo::messageBase(three);
  Base base(lettersTo({"Anna", "Bert"}));
  base.files.headers = demo::messageBase(two).headers;
  base.write();
  const std::string folder = base.installation.dir().path("c/ra/msgbase");
  const std::string writing = folder + "/MSGIDX.BBS.talvik-index";
  ProgramResult index;
  std::thread run([&] {
    index = runProgram(
        {"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", writing, "-e", "trace=fdatasync", "-e",
         "inject=fdatasync:delay_enter=1000000", TALVIK_INDEX_BINARY},
        tracedEnvironment(base.installation.environment()), base.installation.dir().path("work"));
  });
  eventually([&] { return std::filesystem::exists(writing); });
  // Each file's third record, after the two that are there, and the
  // paths: made before the fork, as the child only makes calls.
  struct Addition {
    std::string path;
    std::string bytes;
  };
  // Texts differ in length, so the start of the third message's text cannot be a fixed record size
  // times two. It is taken as the length of the text file made for the first two messages.
  const std::size_t blocks = demo::messageBase(two).text.size();
  const Addition additions[] = {{folder + "/MSGHDR.BBS", tossed.headers.substr(2 * kHeaderSize)},
                                {folder + "/MSGIDX.BBS", tossed.index.substr(2 * 3)},
                                {folder + "/MSGTOIDX.BBS", tossed.toIndex.substr(2 * 36)},
                                {folder + "/MSGTXT.BBS", tossed.text.substr(blocks)}};
  const std::string infoPath = folder + "/MSGINFO.BBS";
  // After the three words for lowest, highest and live count comes one word for each area,
  // beginning with area 1 at byte 6. Area 1 is at 6 and area 3 at 10. The cast to an unsigned byte
  // keeps an area above 127 from turning negative where char is signed.
  const std::size_t area =
      6 +
      2 * (static_cast<std::uint8_t>(tossed.headers[2 * kHeaderSize + header_offset::Area]) - 1);
  // The other thread may be inside the memory allocator at the moment of the fork, and its lock
  // would then stay taken in the child for good. The child therefore allocates nothing and leaves
  // with _exit.
  const pid_t tosser = ::fork();
  if (tosser == 0) {
    // MSGINFO.BBS is opened before the lock is granted, so this descriptor stays with the file
    // that had the name at that time. Had the rebuild put another file under the name, the totals
    // written below would go to a file nobody finds any more.
    const int info = ::open(infoPath.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 407;
    lock.l_len = 1;
    // F_SETLKW waits until the rebuild lets go of the lock. The distinct exit codes show whether
    // the lock (2) or the update (3) failed.
    if (info < 0 || ::fcntl(info, F_SETLKW, &lock) != 0) ::_exit(2);
    for (const Addition& addition : additions) {
      // Opened by name only now, under the lock, these are the files the rebuild has put in place.
      // Appending puts each third record straight after the two that are there.
      const int fd = ::open(addition.path.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0 || ::write(fd, addition.bytes.data(), addition.bytes.size()) !=
                        static_cast<ssize_t>(addition.bytes.size())) {
        ::_exit(3);
      }
    }
    // Three leading words and 200 area words make 6 + 400 = 406 bytes, so the totals end just
    // before the first of the two lock bytes.
    constexpr ssize_t kTotals = 406;
    std::uint8_t totals[kTotals] = {};
    // The totals are read under the lock, so they are the rebuilt ones. Read earlier, they would
    // still count both messages as live, and the sum written back would be one too high.
    if (::pread(info, totals, kTotals, 0) != kTotals) ::_exit(3);
    // The words are stored low byte first, so the carry has to reach the second byte: FF 00 is 255
    // and becomes 00 01, which is 256.
    auto countUp = [&](std::size_t at) {
      const int value = (totals[at] | totals[at + 1] << 8) + 1;
      totals[at] = static_cast<std::uint8_t>(value & 0xFF);
      totals[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    totals[2] = 3;  // the highest number, the new message's
    totals[3] = 0;
    // The word at byte 4 is the count of live messages. The lowest number at byte 0 needs no
    // change, as a message added at the end cannot lower it.
    countUp(4);
    countUp(area);
    const bool written = ::pwrite(info, totals, kTotals, 0) == kTotals;
    ::_exit(written ? 0 : 3);
  }
  int status = -1;
  ASSERT_GT(tosser, 0);
  ASSERT_EQ(::waitpid(tosser, &status, 0), tosser);
  run.join();
  EXPECT_EQ(index.exitStatus, 0) << index.err;
  // The whole wait status is compared, so a child killed by a signal fails here as well as one
  // that left with 2 or 3.
  EXPECT_EQ(status, 0);
  // One comparison covers both halves: the third record would be missing if the rebuild had
  // overwritten the tosser's update, and the first two would be stale if the tosser had written to
  // the old files.
  EXPECT_EQ(base.indexBytes(), Base::indexOf(tossed));
  const ProgramResult check = base.check();
  EXPECT_THAT(linesOf(check.out),
              Contains("index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 3 headers"))
      << check.out;
}

// While it holds the files, MSGINFO.BBS holds the board's lock from the
// moment it has the new totals: a program that opens the name then waits.
TEST(IndexLocks, TheNewMSGINFOHoldsTheLockAsItTakesTheName) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  Base base(lettersTo({"Anna", "Bert"}));
  base.files.headers =
      demo::messageBase({boardMessage(kDeletedHeader, "a"), boardMessage(kLiveHeader, "b")})
          .headers;
  base.write();
  const std::string folder = base.installation.dir().path("c/ra/msgbase");
  ProgramResult index;
  // The folder's sync, right after the renames, is held back a while.
  std::thread run([&] {
    // The delay is 1.5 seconds and strikes the sync of the folder, when the renames are done but
    // the run has not ended. The loop below looks every 20 milliseconds, so it has time to catch
    // that state.
    index = runProgram(
        {"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", folder, "-e", "trace=fsync", "-e",
         "inject=fsync:delay_enter=1500000", TALVIK_INDEX_BINARY},
        tracedEnvironment(base.installation.environment()), base.installation.dir().path("work"));
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<off_t> locked;
  // The loop ends as soon as one look has found the new totals, locked or not. The deadline keeps
  // a run that never writes them from holding up the test.
  while (std::chrono::steady_clock::now() < deadline && locked.empty()) {
    const int fd = ::open((folder + "/MSGINFO.BBS").c_str(), O_RDONLY);
    struct stat info {};
    // The new file: its totals count the one live message.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && demo::readFile(folder + "/MSGINFO.BBS")[4] == 1) {
      for (const off_t offset : {off_t{406}, off_t{407}}) {
        struct flock lock {};
        // F_GETLK takes no lock. It asks whether this write lock could be had: l_type comes back
        // as F_UNLCK if so, and otherwise describes the lock in the way. Both bytes are asked
        // about one at a time, so a lock on just one of them is noticed.
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = offset;
        lock.l_len = 1;
        if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) locked.push_back(offset);
      }
      // Offset 0 is not one of the expected values. It ends the loop and makes the comparison at
      // the end fail.
      if (locked.empty()) locked.push_back(0);  // the name taken without the lock
    }
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.join();
  EXPECT_EQ(index.exitStatus, 0) << index.err;
  EXPECT_THAT(locked, ElementsAreArray({off_t{406}, off_t{407}}));
}

// --- a failure at each step of the writing ---

TEST(IndexFaults, AFailureAtEachWriteStepLeavesEachIndexFileWholeOldOrNewAsItSays) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  // The fault function gets the folder because it differs for each base. What it returns goes
  // between strace's own options and the program's name.
  struct Row {
    const char* label;
    // strace's arguments for the base folder `folder`
    std::function<std::vector<std::string>(const std::string& folder)> fault;
    std::string error;              // what it says, after "talvik-index: "
    std::vector<std::string> made;  // the index files that are the new ones
  };
  const std::string nothing = ": nothing was changed";
  // Calls on an open descriptor, such as pwrite64 and fdatasync, are matched by the file's full
  // path. The rows for openat, renameat and unlinkat give the bare name instead, as that is the
  // argument those calls receive.
  auto temp = [](const std::string& folder, const char* name) {
    return folder + "/" + name + ".talvik-index";
  };
  const Row rows[] = {
      {"the new MSGIDX.BBS cannot be made",
       [](const std::string&) {
         return std::vector<std::string>{"-P", "MSGIDX.BBS.talvik-index",   "-e", "trace=openat",
                                         "-e", "inject=openat:error=ENOSPC"};
       },
       "cannot make a new file beside MSGIDX.BBS (No space left on device)" + nothing,
       {}},
      {"the new MSGTOIDX.BBS cannot be written",
       [&](const std::string& folder) {
         // The new MSGIDX.BBS is already complete at this point, but no file is renamed before all
         // the new ones are written. The failure therefore still leaves the base untouched, and
         // the finished file has to go as well.
         return std::vector<std::string>{"-P", temp(folder, "MSGTOIDX.BBS"),
                                         "-e", "trace=pwrite64",
                                         "-e", "inject=pwrite64:error=ENOSPC"};
       },
       "cannot write the new MSGTOIDX.BBS (No space left on device)" + nothing,
       {}},
      {"the new MSGTOIDX.BBS cannot be synced",
       [&](const std::string& folder) {
         return std::vector<std::string>{"-P", temp(folder, "MSGTOIDX.BBS"), "-e",
                                         "trace=fdatasync", "-e", "inject=fdatasync:error=EIO"};
       },
       "cannot sync the new MSGTOIDX.BBS to the medium (Input/output error)" + nothing,
       {}},
      {"the unfinished file cannot be removed either",
       [&](const std::string& folder) {
         // Two paths are needed for one file: the write is matched by its full path, the removal
         // by its bare name.
         return std::vector<std::string>{
             "-P", temp(folder, "MSGIDX.BBS"),   "-P", "MSGIDX.BBS.talvik-index",
             "-e", "trace=pwrite64,unlinkat",    "-e", "inject=pwrite64:error=EIO",
             "-e", "inject=unlinkat:error=EROFS"};
       },
       "cannot write the new MSGIDX.BBS (Input/output error)" + nothing +
           "; the unfinished MSGIDX.BBS.talvik-index could not be removed from the base directory: "
           "remove it",
       {}},
      {"MSGHDR.BBS fails to read while the new files are written",
       [](const std::string& folder) {
         // Its first read is the comparison's, its second the new MSGIDX.BBS's.
         return std::vector<std::string>{"-P", folder + "/MSGHDR.BBS",
                                         "-e", "trace=pread64",
                                         "-e", "inject=pread64:error=EIO:when=2"};
       },
       "MSGHDR.BBS cannot be read at record 1 (Input/output error)" + nothing,
       {}},
      {"MSGIDX.BBS cannot be renamed",
       [](const std::string&) {
         // Both calls are listed, since either may carry out the rename. This is the first of the
         // renames, so a failure here still counts as nothing changed.
         return std::vector<std::string>{"-P", "MSGIDX.BBS.talvik-index",
                                         "-e", "trace=renameat,renameat2",
                                         "-e", "inject=renameat,renameat2:error=EIO"};
       },
       "cannot put the new MSGIDX.BBS in place (Input/output error)" + nothing,
       {}},
      {"MSGTOIDX.BBS cannot be renamed",
       [](const std::string&) {
         // MSGIDX.BBS has been renamed by now and stays the new one, so this is the first step in
         // the order whose failure leaves old and new files side by side. The message must say
         // which is which.
         return std::vector<std::string>{"-P", "MSGTOIDX.BBS.talvik-index",
                                         "-e", "trace=renameat,renameat2",
                                         "-e", "inject=renameat,renameat2:error=EIO"};
       },
       "cannot put the new MSGTOIDX.BBS in place (Input/output error): MSGIDX.BBS is the new one, "
       "MSGTOIDX.BBS and MSGINFO.BBS are as they were, each whole: run talvik-index again",
       {"MSGIDX.BBS"}},
      // MSGINFO.BBS keeps its place: its new totals are written into it.
      {"MSGINFO.BBS's new totals cannot be written",
       [](const std::string& folder) {
         // The totals are written after both renames, so the two other files are already the new
         // ones when this fails.
         return std::vector<std::string>{"-P", folder + "/MSGINFO.BBS", "-e", "trace=pwrite64",
                                         "-e", "inject=pwrite64:error=EIO"};
       },
       "cannot write the new totals into MSGINFO.BBS (Input/output error): MSGIDX.BBS and "
       "MSGTOIDX.BBS are the new ones, MSGINFO.BBS is as it was, each whole: run talvik-index "
       "again",
       {"MSGIDX.BBS", "MSGTOIDX.BBS"}},
      // A file-size limit inside the totals: the first 200 bytes are
      // written, and then put back.
      {"MSGINFO.BBS's new totals written in part",
       [](const std::string&) {
         // Here prlimit takes the place of an injected fault: strace starts it, and it starts the
         // program. With three messages the new MSGIDX.BBS is 9 bytes and the new MSGTOIDX.BBS
         // 108, both under the limit of 200, so only the 406 bytes of totals run into it.
         return std::vector<std::string>{"/usr/bin/prlimit", "--fsize=200", "--"};
       },
       "cannot write the new totals into MSGINFO.BBS (File too large): MSGIDX.BBS and "
       "MSGTOIDX.BBS are the new ones, MSGINFO.BBS is as it was, each whole: run talvik-index "
       "again",
       {"MSGIDX.BBS", "MSGTOIDX.BBS"}},
      {"MSGINFO.BBS's new totals cannot be synced",
       [](const std::string& folder) {
         // The write itself succeeded, so the new totals are what a reader sees. The run still
         // ends with 1, since they might not survive a crash.
         return std::vector<std::string>{"-P", folder + "/MSGINFO.BBS", "-e", "trace=fdatasync",
                                         "-e", "inject=fdatasync:error=EIO"};
       },
       "MSGINFO.BBS cannot be synced to the medium (Input/output error), so a crash before the "
       "system writes it could bring back its old totals: MSGIDX.BBS, MSGTOIDX.BBS and "
       "MSGINFO.BBS are the new ones",
       {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"}},
      {"the folder cannot be synced",
       [](const std::string& folder) {
         return std::vector<std::string>{"-P",          folder, "-e",
                                         "trace=fsync", "-e",   "inject=fsync:error=EIO"};
       },
       "the base directory cannot be synced to the medium (Input/output error), so a crash before "
       "the "
       "system writes it could bring back the old files: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS "
       "are "
       "the new ones",
       {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"}},
  };
  // Record 2 undeleted since the index was written, as by talvik.
  const std::vector<demo::BoardMessage> stale = {boardMessage(kLiveHeader, "a"),
                                                 boardMessage(kDeletedHeader, "b"),
                                                 boardMessage(kLiveHeader, "c")};
  const std::vector<demo::BoardMessage> now = {boardMessage(kLiveHeader, "a"),
                                               boardMessage(undeleted(kDeletedHeader), "b"),
                                               boardMessage(kLiveHeader, "c")};
  // The files are the same for every row, so the expected new bytes are worked out once. The old
  // ones are read from each base anew.
  const std::map<std::string, std::string> fresh = Base::indexOf(demo::messageBase(now));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Base base(stale);
    base.files.headers = demo::messageBase(now).headers;
    base.write();
    const std::map<std::string, std::string> old = base.indexBytes();
    const std::string folder = base.installation.dir().path("c/ra/msgbase");
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-o", "/dev/null"};
    for (const std::string& argument : row.fault(folder)) argv.push_back(argument);
    argv.push_back(TALVIK_INDEX_BINARY);
    const ProgramResult index = runProgram(argv, tracedEnvironment(base.installation.environment()),
                                           base.installation.dir().path("work"));
    EXPECT_EQ(index.exitStatus, 1);
    // The whole of standard error is compared, so a second message or a missing part of the first
    // fails the row.
    EXPECT_EQ(index.err, "talvik-index: " + row.error + "\n");
    for (const char* name : kIndexFiles) {
      SCOPED_TRACE(name);
      // The row's list decides which version is expected. A file that is neither fully old nor
      // fully new matches neither, so a half-written one cannot pass.
      const bool made = std::find(row.made.begin(), row.made.end(), name) != row.made.end();
      EXPECT_EQ(base.read(name), made ? fresh.at(name) : old.at(name));
    }
    EXPECT_EQ(base.read("MSGHDR.BBS"), base.files.headers);
    // Nothing of its own is left behind, but what it said it could not remove.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS",
                                         "MSGTXT.BBS"};
    // The one row whose removal fails too must leave its unfinished file behind. Position 2 keeps
    // the list sorted, directly after MSGIDX.BBS.
    if (row.error.find("could not be removed") != std::string::npos) {
      expected.insert(expected.begin() + 2, "MSGIDX.BBS.talvik-index");
    }
    EXPECT_EQ(names, expected);
  }
}

// --- a hostile round ---

// A program that takes no lock writes the base while the new files are
// written (strace holds the last sync back): nothing is renamed.
TEST(IndexHostile, ABaseChangedWhileItIsRebuiltIsLeftAsItWas) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  struct Row {
    const char* label;
    const char* file;  // the one changed
    std::function<void(const std::string& folder)> change;
  };
  const Row rows[] = {
      {"MSGHDR.BBS written in place", "MSGHDR.BBS",
       [](const std::string& folder) {
         const int fd = ::open((folder + "/MSGHDR.BBS").c_str(), O_WRONLY);
         // This marks the first message as deleted without taking a lock. The size of the file
         // stays the same, so a look at the length alone would not notice it.
         ASSERT_EQ(::pwrite(fd, "\x01", 1, header_offset::Attribute), 1);
         ::close(fd);
       }},
      {"MSGIDX.BBS swapped for a link", "MSGIDX.BBS",
       [](const std::string& folder) {
         // The bytes reached through the name are the same as before; only what the name stands
         // for has changed. The rebuild has to refuse here too, or its rename would replace the
         // link.
         std::filesystem::rename(folder + "/MSGIDX.BBS", folder + "/real.bbs");
         std::filesystem::create_symlink("real.bbs", folder + "/MSGIDX.BBS");
       }},
      {"MSGTOIDX.BBS removed", "MSGTOIDX.BBS",
       [](const std::string& folder) { std::filesystem::remove(folder + "/MSGTOIDX.BBS"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Base base(lettersTo({"Anna", "Bert"}));
    base.files.headers =
        demo::messageBase({boardMessage(kLiveHeader, "a"), boardMessage(kDeletedHeader, "b")})
            .headers;
    base.write();
    const std::string info = base.read("MSGINFO.BBS");
    const std::string folder = base.installation.dir().path("c/ra/msgbase");
    // MSGTOIDX.BBS is the last file written anew, since the totals go into MSGINFO.BBS in place.
    // When this name appears the headers have been read for the new MSGIDX.BBS, and no rename has
    // happened yet.
    const std::string last = folder + "/MSGTOIDX.BBS.talvik-index";
    ProgramResult index;
    std::thread run([&] {
      index = runProgram(
          {"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", last, "-e", "trace=fdatasync", "-e",
           "inject=fdatasync:delay_enter=1000000", TALVIK_INDEX_BINARY},
          tracedEnvironment(base.installation.environment()), base.installation.dir().path("work"));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(last) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The change has to land within the second for which the sync is held back, after the rebuild
    // has begun and before it looks at the files again.
    row.change(folder);
    run.join();
    EXPECT_EQ(index.exitStatus, 1);
    EXPECT_EQ(index.err,
              "talvik-index: " + std::string(row.file) +
                  " changed while the index was rebuilt (a program that takes no lock wrote the "
                  "base): nothing was changed\n");
    // MSGINFO.BBS is the file written in place, so it has no old copy to fall back on. Its bytes
    // show that the run stopped before that step.
    EXPECT_EQ(base.read("MSGINFO.BBS"), info);
    EXPECT_FALSE(std::filesystem::exists(last));
    EXPECT_FALSE(std::filesystem::exists(folder + "/MSGIDX.BBS.talvik-index"));
  }
}

// Where the new file's name is taken (a link planted by another user),
// another name is made; the link is neither followed nor removed.
TEST(IndexHostile, ALinkAtTheNewFilesNameIsNotFollowed) {
  Base base(lettersTo({"Anna", "Bert"}));
  const std::vector<demo::BoardMessage> now = {boardMessage(kLiveHeader, "a"),
                                               boardMessage(kDeletedHeader, "b")};
  base.files.headers = demo::messageBase(now).headers;
  base.write();
  TempDir& dir = base.installation.dir();
  dir.write("precious", "the sysop's own file");
  const std::string planted = dir.path(Base::folder("MSGIDX.BBS.talvik-index"));
  // The link leads to a file that exists, so a program that simply opened this name for writing
  // would overwrite it.
  std::filesystem::create_symlink(dir.path("precious"), planted);
  const ProgramResult index = base.index();
  EXPECT_EQ(index.exitStatus, 0) << index.err;
  EXPECT_EQ(dir.read("precious"), "the sysop's own file");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_EQ(base.read("MSGIDX.BBS"), demo::messageBase(now).index);
}

// Run by another user than the board's, the rebuild leaves the board's
// programs able to write what it puts in place: each new file has the old
// one's group, permissions and ACL, and a rebuild whose new file would
// lock the old one's owner out is refused with nothing changed.
TEST(IndexHostile, TheBoardsUserCanStillWriteTheNewFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  struct Row {
    const char* label;
    uid_t owner;                  // of the base's files and folder, all of group nogroup
    std::vector<std::string> as;  // setpriv's arguments for the user who runs the rebuild
    std::string refusal;          // empty where it rebuilds
  };
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;
  // With mode 0664 the group may write and others may only read. In the first row daemon would own
  // the new file no longer and is not in nogroup, so it could just read. In the second row nobody
  // gives up ownership too, but nogroup is its own group, so it can still write. The third row
  // runs as root and carries the ACL.
  const Row rows[] = {
      {"the owner would be left with what others may do",
       1,
       {"--reuid=nobody", "--regid=nogroup", "--clear-groups"},
       "MSGIDX.BBS belongs to daemon, who could no longer write the new file, which would "
       "belong to nobody: run the rebuild as daemon or as root"},
      {"the owner writes it through the group",
       nobody,
       {"--reuid=daemon", "--regid=nogroup", "--clear-groups"},
       ""},
      {"a file with an ACL, rebuilt by root", 1, {}, ""},
  };
  // A named entry for bin (2), which may read and write.
  const std::string acl(
      "\x02\x00\x00\x00"
      "\x01\x00\x06\x00\xff\xff\xff\xff"
      "\x02\x00\x06\x00\x02\x00\x00\x00"
      "\x04\x00\x06\x00\xff\xff\xff\xff"
      "\x10\x00\x06\x00\xff\xff\xff\xff"
      "\x20\x00\x04\x00\xff\xff\xff\xff",
      44);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Base base(lettersTo({"Anna", "Bert"}));
    base.files.headers =
        demo::messageBase({boardMessage(kLiveHeader, "a"), boardMessage(kDeletedHeader, "b")})
            .headers;
    base.write();
    const std::string folder = base.installation.dir().path("c/ra/msgbase");
    ::chmod(base.root().c_str(), 0755);
    ASSERT_EQ(::chown(folder.c_str(), row.owner, nogroup), 0);
    // The group may write to the folder, so the user who runs the rebuild can make files in it.
    // Without that the run would be refused for the folder and not reach the question of who owns
    // the files.
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      ASSERT_EQ(::chown(entry.path().c_str(), row.owner, nogroup), 0);
      ASSERT_EQ(::chmod(entry.path().c_str(), 0664), 0);
    }
    const bool withAcl = row.as.empty();
    if (withAcl) {
      // The ACL is set after the chmod, because a chmod on a file that has an ACL changes the
      // ACL's mask as well.
      if (::setxattr((folder + "/MSGIDX.BBS").c_str(), "system.posix_acl_access", acl.data(),
                     acl.size(), 0) != 0) {
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
      }
    }
    std::vector<std::string> argv = {TALVIK_INDEX_BINARY};
    if (!withAcl) {
      argv = {"/usr/bin/setpriv"};
      argv.insert(argv.end(), row.as.begin(), row.as.end());
      argv.insert(argv.end(), {"--", TALVIK_INDEX_BINARY});
    }
    // Owners, modes and the ACL are set before the snapshot, so a refused run is measured against
    // the base as the program met it.
    const TreeSnapshot before = snapshotTree(base.root());
    const ProgramResult index =
        runProgram(argv, base.installation.environment(), base.installation.dir().path("work"));
    if (!row.refusal.empty()) {
      EXPECT_EQ(index.exitStatus, 1);
      EXPECT_EQ(index.err, "talvik-index: " + row.refusal + "; nothing was changed\n");
      EXPECT_EQ(treeDifferences(before, snapshotTree(base.root())), "");
      continue;
    }
    EXPECT_EQ(index.exitStatus, 0) << index.err;
    for (const char* name : {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"}) {
      SCOPED_TRACE(name);
      const std::string path = folder + "/" + name;
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_gid, nogroup);
      EXPECT_EQ(info.st_mode & 07777, 0664u);
      // The kernel is asked as the owner itself, with the groups that user really has, instead of
      // working the answer out from the mode bits. The path is passed as $0, so the shell does not
      // have to quote it.
      const ProgramResult writable =
          runProgram({"/usr/bin/setpriv", "--reuid=" + std::to_string(row.owner),
                      "--regid=" + std::to_string(::getpwuid(row.owner)->pw_gid), "--init-groups",
                      "--", "/bin/sh", "-c", "test -w \"$0\"", path});
      EXPECT_EQ(writable.exitStatus, 0) << "the board's user cannot write it";
    }
    if (withAcl) {
      char held[256];
      const ssize_t got = ::getxattr((folder + "/MSGIDX.BBS").c_str(), "system.posix_acl_access",
                                     held, sizeof held);
      // getxattr returns -1 when the ACL is missing, which as an unsigned size would be enormous.
      // Taken as 0, it gives an empty string that fails the comparison.
      EXPECT_EQ(std::string(held, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), acl);
    }
  }
}

// Standard output on a full device: the rebuild is done, and standard
// error says so, since its lines are lost.
TEST(IndexHostile, AReportThatCannotBeWrittenIsSaidOnStandardError) {
  Base base(lettersTo({"Anna", "Bert"}));
  const std::vector<demo::BoardMessage> now = {boardMessage(kLiveHeader, "a"),
                                               boardMessage(kDeletedHeader, "b")};
  base.files.headers = demo::messageBase(now).headers;
  base.write();
  // Every write to /dev/full fails with ENOSPC. The shell only sets up the redirection: exec puts
  // talvik-index in its place, so the exit status is the program's own.
  const ProgramResult index =
      runProgram({"/bin/sh", "-c", "exec \"$0\" > /dev/full", TALVIK_INDEX_BINARY},
                 base.installation.environment(), base.installation.dir().path("work"));
  EXPECT_EQ(index.exitStatus, 1);
  EXPECT_EQ(index.err,
            "talvik-index: what it did cannot be written to standard output (No space left on "
            "device); the rebuild is done: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with "
            "the 2 headers\n");
  // The exit status of 1 is about the lost report alone. The index itself must be complete, as the
  // message claims.
  EXPECT_EQ(base.indexBytes(), Base::indexOf(demo::messageBase(now)));
}

// A device that runs full, and one mounted read-only.
TEST(IndexHostile, AFullDiskOrAReadOnlyMediumChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "full");
    Base base(lettersTo({"Anna", "Bert"}));
    base.files.headers =
        demo::messageBase({boardMessage(kLiveHeader, "a"), boardMessage(kDeletedHeader, "b")})
            .headers;
    const std::string folder = base.installation.dir().path("c/ra/msgbase");
    // The tmpfs is mounted over the base folder before the base is written, so the files land on
    // the small device and not in the folder beneath it.
    FaultTmpfs device(folder, 64 * 1024);
    if (!device.mounted()) GTEST_SKIP() << device.failure();
    base.write();
    const std::map<std::string, std::string> before = base.indexBytes();
    if (readOnly) {
      ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    } else {
      // The rest of the device is filled only after the base is on it, so the old files are whole
      // and there is no room for new ones.
      ASSERT_GE(fillDevice(folder + "/filler"), 0);
    }
    const ProgramResult index = base.index();
    EXPECT_EQ(index.exitStatus, 1);
    // The two cases stop at different steps. A read-only medium is noticed when MSGINFO.BBS is
    // opened for writing, a full one only when the first new file is written.
    EXPECT_EQ(index.err,
              readOnly ? "talvik-index: you cannot read and write MSGINFO.BBS (Read-only file "
                         "system); nothing was changed\n"
                       : "talvik-index: cannot write the new MSGIDX.BBS (No space left on "
                         "device): nothing was changed\n");
    EXPECT_EQ(base.indexBytes(), before);
    EXPECT_FALSE(std::filesystem::exists(folder + "/MSGIDX.BBS.talvik-index"));
    // The device is made writable again before the mount and the base are taken down at the end of
    // the round.
    if (readOnly) ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT, nullptr);
  }
}

// 300,000 headers, far past what a board holds, in less memory than the
// header file alone takes.
TEST(IndexHostile, AHugeBaseIsRebuiltInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory takes more than the limit";
#endif
  constexpr std::size_t kHeaders = 300000;
  std::string headers;
  headers.reserve(kHeaders * kHeaderSize);
  for (std::size_t n = 0; n < kHeaders; ++n) {
    demo::HeaderFields fields = n % 1000 == 0 ? kLiveHeader : kDeletedHeader;
    MessageHeader header = demo::buildHeader(fields);
    // The message number has two bytes, low byte first: header 300 gets 44 and 1, as 1 * 256 + 44
    // = 300. Past 65535 the numbers start again at 0, so this base also holds the same number
    // several times.
    header.bytes[0] = static_cast<std::uint8_t>(n & 0xFF);
    header.bytes[1] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
    headers.append(reinterpret_cast<const char*>(header.bytes.data()), kHeaderSize);
  }
  Installation installation;
  // Only the headers are written, so the first run finds no index files and makes them all anew.
  installation.writeHeaderBytes(headers);
  // The limit is 24 * 1024 * 1024 bytes of data memory. It holds for both runs, so comparing a
  // finished index has to stay within it just as building one does.
  const std::vector<std::string> limited = {"/usr/bin/prlimit", "--data=25165824",
                                            TALVIK_INDEX_BINARY};
  for (const char* run : {"made anew", "left as it was"}) {
    SCOPED_TRACE(run);
    const ProgramResult index =
        runProgram(limited, installation.environment(), installation.dir().path("work"));
    EXPECT_EQ(index.exitStatus, 0) << index.err;
    EXPECT_EQ(lastLineOf(index.out),
              "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 300000 headers");
    EXPECT_THAT(linesOf(index.out),
                Contains(std::string("MSGIDX.BBS: ") + (std::string(run) == "made anew"
                                                            ? "made anew with 300000 entries"
                                                            : "agrees with the headers; "
                                                              "left as it was")));
  }
  EXPECT_EQ(std::filesystem::file_size(installation.dir().path("c/ra/msgbase/MSGTOIDX.BBS")),
            kHeaders * 36);
}

// --- what stops it before it locks or writes, and the native probe ---

// talvik-index and "ramsg index" refuse with the same words, and the probe
// answers with them; none of the three changes anything.
TEST(IndexRefusals, EachIsSaidAlikeByTalvikIndexTheNativeRamsgAndItsProbe) {
  // The make function may change the base, the environment or both, after the base has been
  // written. The root of each base is known only then, so the expected text carries a mark in its
  // place.
  struct Row {
    const char* label;
    std::function<void(Base&, Environment&)> make;
    std::string why;  // "@" stands for the installation's root
    bool unprivileged = false;
  };
  const std::string where = "C:\\RA\\MSGBASE\\ (@/c/ra/msgbase)";
  auto path = [](Base& b, const char* name) {
    return b.installation.dir().path(Base::folder(name));
  };
  // The last two rows run without root's rights. The first of them stops at MSGINFO.BBS, which
  // that user may not write. The other gives that file mode 0666, so the run gets past this check
  // and reaches the one for the folder.
  const Row rows[] = {
      {"RA not set", [](Base&, Environment& env) { env = withEntry(env, "RA", ""); },
       "RA is not set: it names the RemoteAccess folder, for example C:\\RA"},
      {"an empty CONFIG.RA",
       [](Base& b, Environment&) { b.installation.dir().write("c/ra/CONFIG.RA", ""); },
       "CONFIG.RA at @/c/ra/CONFIG.RA is empty, so talvik would not find the base"},
      {"no MSGHDR.BBS",
       [&](Base& b, Environment&) { std::filesystem::remove(path(b, "MSGHDR.BBS")); },
       "there is no MSGHDR.BBS in " + where},
      {"MSGHDR.BBS a device",
       [&](Base& b, Environment&) {
         std::filesystem::remove(path(b, "MSGHDR.BBS"));
         // /dev/zero never ends, so a program that began to read it as headers would not come
         // back.
         std::filesystem::create_symlink("/dev/zero", path(b, "MSGHDR.BBS"));
       },
       "MSGHDR.BBS in " + where + " is not an ordinary file"},
      {"MSGIDX.BBS a link to the file",
       [&](Base& b, Environment&) {
         std::filesystem::rename(path(b, "MSGIDX.BBS"), path(b, "real.bbs"));
         std::filesystem::create_symlink("real.bbs", path(b, "MSGIDX.BBS"));
       },
       "MSGIDX.BBS is a symbolic link: the rebuild replaces the file and would replace the link, "
       "not "
       "what it leads to; put the file itself in " +
           where},
      {"MSGINFO.BBS a FIFO",
       [&](Base& b, Environment&) {
         // Opening a FIFO can wait for a program at its other end, so the file's type has to be
         // known before an ordinary open is tried.
         std::filesystem::remove(path(b, "MSGINFO.BBS"));
         ASSERT_EQ(::mkfifo(path(b, "MSGINFO.BBS").c_str(), 0644), 0);
       },
       "MSGINFO.BBS in " + where + " is not an ordinary file"},
      {"a twin of MSGTOIDX.BBS in other letter case",
       [&](Base& b, Environment&) {
         std::filesystem::copy_file(path(b, "MSGTOIDX.BBS"), path(b, "msgtoidx.bbs"));
       },
       "MSGTOIDX.BBS is there twice in " + where +
           ", as MSGTOIDX.BBS and msgtoidx.bbs, which DOS does not tell apart: the board may "
           "read either; rename or remove the one it does not use"},
      {"MSGINFO.BBS a hard link to a file elsewhere",
       [&](Base& b, Environment&) {
         b.installation.dir().write("precious", b.read("MSGINFO.BBS"));
         std::filesystem::remove(path(b, "MSGINFO.BBS"));
         // The file now has two names, precious and MSGINFO.BBS, with the same bytes as before. A
         // write in place would reach both, unlike the other index files, whose names are given to
         // new files.
         std::filesystem::create_hard_link(b.installation.dir().path("precious"),
                                           path(b, "MSGINFO.BBS"));
       },
       "MSGINFO.BBS has 2 names (hard links), and its new totals are written into it, which "
       "would change it by its other names too; put a copy of its own in " +
           where},
      {"MSGINFO.BBS not writable", [&](Base&, Environment&) {},
       "you cannot read and write MSGINFO.BBS (Permission denied)", true},
      {"a base directory that takes no new file",
       [&](Base& b, Environment&) { ::chmod(path(b, "MSGINFO.BBS").c_str(), 0666); },
       "the base directory " + where +
           " takes no new file (Permission denied), and the rebuild "
           "writes each new index file beside the old one",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Base base(lettersTo({"Anna", "Bert"}));
    base.write();
    Environment env = base.installation.environment();
    row.make(base, env);
    std::string why = row.why;
    // No text has more than one mark, so replacing the first is enough.
    if (const std::size_t at = why.find('@'); at != std::string::npos)
      why.replace(at, 1, base.root());
    const TreeSnapshot before = snapshotTree(base.root());
    // The watch starts after the row's own changes, so events in it can come only from the three
    // runs. It also sees a file that was made and removed again, which the snapshot at the end
    // would miss.
    TreeWatch watch(base.root());
    auto run = [&](std::vector<std::string> argv) {
      return runProgram(row.unprivileged ? asUnprivileged(argv) : argv, env,
                        base.installation.dir().path("work"));
    };
    const ProgramResult index = run({TALVIK_INDEX_BINARY});
    EXPECT_EQ(index.exitStatus, 1);
    EXPECT_EQ(index.err, "talvik-index: " + why + "; nothing was changed\n");
    EXPECT_EQ(index.out, "");
    const ProgramResult ramsg = run({TALVIK_NATIVE_RAMSG, "index"});
    EXPECT_EQ(ramsg.exitStatus, 1);
    EXPECT_EQ(ramsg.err, "ramsg: " + why + "; nothing was changed\n");
    const ProgramResult probe = run({TALVIK_NATIVE_RAMSG, "--talvik-probe"});
    // The probe reports by exit status 125 and on standard output, where the two rebuild commands
    // use 1 and standard error. The reason in the middle is the same text for all three.
    EXPECT_EQ(probe.exitStatus, 125);
    EXPECT_EQ(probe.out, "talvik-ramsg native\nrefused: " + why + "\n");
    EXPECT_EQ(probe.err, "");
    EXPECT_THAT(watch.events(), IsEmpty());
    EXPECT_EQ(treeDifferences(before, snapshotTree(base.root())), "");
  }
}

// Not one event in any folder: the probe opens nothing to write.
TEST(NativeRamsg, ItsProbeSaysReadyAndChangesNothing) {
  Base base(lettersTo({"Anna", "Bert"}));
  // The index is stale here, so there is something to rebuild. The answer "ready" must come
  // without any of it being done.
  base.files.headers =
      demo::messageBase({boardMessage(kDeletedHeader, "a"), boardMessage(kLiveHeader, "b")})
          .headers;
  base.write();
  const TreeSnapshot before = snapshotTree(base.root());
  TreeWatch watch(base.root());
  const ProgramResult probe = base.run(TALVIK_NATIVE_RAMSG, {"--talvik-probe"});
  EXPECT_EQ(probe.exitStatus, 0);
  EXPECT_EQ(probe.out, "talvik-ramsg native\nready\n");
  EXPECT_EQ(probe.err, "");
  EXPECT_THAT(watch.events(), IsEmpty());
  EXPECT_EQ(treeDifferences(before, snapshotTree(base.root())), "");
}

TEST(NativeRamsg, EveryOtherCommandIsRefusedWithTheBridgeNamed) {
  const std::string bridge = std::filesystem::canonical(TALVIK_BRIDGE_RAMSG).string();
  // The list includes no command at all and "index" with an extra argument, so just the plain
  // "index" is accepted and options of the board's RAMSG are not silently dropped.
  const std::vector<std::vector<std::string>> commands = {
      {}, {"pack"}, {"index", "/quiet"}, {"--help"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.empty() ? "nothing" : command[0]);
    Base base(lettersTo({"Anna"}));
    base.write();
    const TreeSnapshot before = snapshotTree(base.root());
    const ProgramResult ramsg = base.run(TALVIK_NATIVE_RAMSG, command);
    // The status is 125, as for a refused probe, and not the 1 of a rebuild that failed, so a
    // caller can tell a command that was not run from one that went wrong.
    EXPECT_EQ(ramsg.exitStatus, 125);
    EXPECT_EQ(ramsg.out, "");
    EXPECT_EQ(
        ramsg.err,
        "ramsg: this is talvik's native ramsg, which runs \"ramsg index\" alone: it rebuilds the "
        "index without the board's RAMSG. For the board's own RAMSG and its other commands, run "
        "the "
        "bridge, " +
            bridge + ", which runs RAMSG in dosbox.\n");
    EXPECT_EQ(treeDifferences(before, snapshotTree(base.root())), "");
  }
}

// The whole job on a machine without DOS: talvik undeletes, runs "ramsg
// index", which is the native one, and the board's index agrees.
TEST(NativeRamsg, TalvikWithItOnPathBringsAMessageBackWithoutDos) {
  TempDir dir;
  const std::string root = dir.path();
  ASSERT_EQ(runProgram({TALVIK_MAKE_DEMO, root}).exitStatus, 0);
  Environment env = installationEnvironment(root);
  std::string path = "PATH=" + std::filesystem::path(TALVIK_NATIVE_RAMSG).parent_path().string();
  // The folder of the native ramsg comes first, so it is found before any other ramsg. The old
  // entries follow with their "PATH=" cut off, five characters, so that it stands in the result
  // just once.
  for (const std::string& entry : env) {
    if (entry.rfind("PATH=", 0) == 0) path += ":" + entry.substr(5);
  }
  env = withEntry(env, "PATH", path);
  PtyOptions options;
  options.argv = {TALVIK_BINARY};
  options.env = env;
  options.cwd = root;
  PtySession talvik(options);
  for (const char* sender : {"Bert Caller", "Dirk Modem", "Frank Baud"}) {
    // Each answer is sent only when the message's sender and the question are on the screen, so a
    // key cannot reach the wrong message.
    ASSERT_TRUE(talvik.waitForText(sender)) << talvik.screenText();
    ASSERT_TRUE(talvik.waitForText("Undelete ?"));
    talvik.send(std::string(sender) == "Bert Caller" ? "y" : "n");
  }
  ASSERT_TRUE(talvik.waitForText(" Undeleted  1  File(s)", std::chrono::seconds(10)))
      << talvik.screenText();
  EXPECT_EQ(talvik.waitExit(), 0);

  const ProgramResult check = runProgram({TALVIK_CHECK_BINARY}, env, root);
  // The demo starts with three deleted messages; the one "y" leaves two.
  EXPECT_THAT(linesOf(check.out), Contains("totals: 6 headers, 2 deleted")) << check.out;
  EXPECT_THAT(linesOf(check.out),
              Contains("index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 6 headers"))
      << check.out;
  EXPECT_EQ(check.exitStatus, 0) << check.out;
}


// After an undelete with no ramsg on PATH, the line that talvik and
// talvik-check each give for the native ramsg, typed as it stands in a
// shell that has neither RA nor a drive variable, rebuilds the index: the
// check that follows agrees.
TEST(NativeRamsg, TheLineGivenForItWorksWhenTypedAndTheIndexThenAgrees) {
  const std::string agree = "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 6 headers";
  const std::string native = std::filesystem::path(TALVIK_NATIVE_RAMSG).string();
  for (const char* from : {"talvik", "talvik-check"}) {
    SCOPED_TRACE(from);
    TempDir dir;
    const std::string root = dir.path();
    ASSERT_EQ(runProgram({TALVIK_MAKE_DEMO, root}).exitStatus, 0);
    // With the path cut down to the system's folders no ramsg is found after the undelete, so the
    // index stays stale and talvik has to tell the user what to type.
    const Environment env = withEntry(installationEnvironment(root), "PATH", "PATH=/usr/bin:/bin");
    dir.write("answers", "ynn");
    const ProgramResult ran = runProgram({TALVIK_BINARY}, env, root, dir.path("answers"));
    ASSERT_THAT(ran.out, HasSubstr(" Undeleted  1  File(s)"));
    const ProgramResult before = runProgram({TALVIK_CHECK_BINARY}, env, root);
    // The index must really disagree at this point, or the agreement at the end would prove
    // nothing about the typed line.
    ASSERT_THAT(linesOf(before.out), ::testing::Not(Contains(agree))) << before.out;

    // The line that names the native ramsg, from talvik's lines after the
    // run (one a line) or from the check's verdict (after its last ": ").
    std::string line;
    if (std::string(from) == "talvik") {
      // The lines are copied from standard error with their indentation removed. If none names the
      // native ramsg, line stays empty and the check below fails with both outputs shown.
      for (std::string text : linesOf(ran.err)) {
        if (text.find(native) == std::string::npos) continue;
        line = text.substr(text.find_first_not_of(' '));
      }
    } else {
      const std::string verdict = lastLineOf(before.out);
      // The search runs from the end, since the verdict has other text before the command. Adding
      // 2 skips the colon and the space.
      line = verdict.substr(verdict.rfind(": ") + 2);
    }
    // The path must stand in single quotes, so that the shell takes it as one word even if it
    // holds a space.
    ASSERT_THAT(line, HasSubstr("'" + native + "' index")) << ran.err << before.out;
    SCOPED_TRACE(line);
    // The shell gets nothing but PATH and starts in the root folder, so the line itself must carry
    // whatever the native ramsg needs to find the base.
    const ProgramResult typed = runProgram({"/bin/sh", "-c", line}, {"PATH=/usr/bin:/bin"}, "/");
    EXPECT_EQ(typed.exitStatus, 0) << typed.out << typed.err;

    const ProgramResult after = runProgram({TALVIK_CHECK_BINARY}, env, root);
    EXPECT_THAT(linesOf(after.out), Contains(agree)) << after.out;
  }
}

}  // namespace
}  // namespace talvik::test
