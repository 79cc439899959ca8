/*
 * Checks how resolveDosName turns DOS names, with their drive letters, backslashes and loose
 * letter case, into host paths or reports a missing directory. The fixture builds a small tree in
 * a temporary directory and maps drives onto it through environment variables, so these must be
 * set before a name is resolved. Tables of names go through expectResolutions, which compares
 * status and path; the last test changes the tree between calls and expects the answer to follow.
 * The host file system must tell letter case apart, since entries that differ only in case stand
 * side by side.
 */
#include "files/dos_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace talvik {
namespace {

using namespace std::string_literals;
using Status = ResolvedName::Status;

class DosNamesTest : public ::testing::Test {
 protected:
  // C: and D: lead to the same tree, D: with a trailing slash that must not show up doubled in a
  // result. E: is mapped to a directory that is never made, and Q: is left unmapped even if the
  // caller's environment had it.
  DosNamesTest() {
    dir.write("ra/config.ra", "");
    dir.write("ra/msgbase/msghdr.bbs", "");
    // Two folders whose names differ only in case: with one file in each, a row can tell which of
    // them was chosen.
    dir.write("Data/one", "");
    dir.write("data/two", "");
    dir.write("plain.txt", "");
    dir.write("\xE4rger", "");  // a byte above 7Fh: never folded
    ::setenv("TALVIK_DRIVE_C", dir.path().c_str(), 1);
    ::setenv("TALVIK_DRIVE_D", (dir.path() + "/").c_str(), 1);
    ::setenv("TALVIK_DRIVE_E", dir.path("absent").c_str(), 1);
    ::unsetenv("TALVIK_DRIVE_Q");
  }
  // The environment belongs to the whole process, so mappings left behind would point later tests
  // at a directory that is gone.
  ~DosNamesTest() override {
    for (const char* drive : {"TALVIK_DRIVE_C", "TALVIK_DRIVE_D", "TALVIK_DRIVE_E"}) {
      ::unsetenv(drive);
    }
  }

  test::TempDir dir;
};

// A DOS name and what it resolves to: the host path where it resolves.
struct Resolution {
  const char* label;
  std::string name;
  Status status;
  // Compared only when status is Ok; the other rows leave it empty.
  std::string path;
};

// Each name resolves as its row says; a host path never holds a "..", which
// the host would take through links.
void expectResolutions(std::span<const Resolution> rows) {
  for (const Resolution& row : rows) {
    SCOPED_TRACE(row.label);
    const ResolvedName resolved = resolveDosName(row.name);
    EXPECT_EQ(resolved.status, row.status);
    if (row.status == Status::Ok) {
      EXPECT_EQ(resolved.path, row.path);
      EXPECT_EQ(resolved.path.find(".."), std::string::npos);
    }
  }
}

TEST_F(DosNamesTest, ResolvesNamesAgainstTheHostTree) {
  const std::string root = dir.path();
  // The root's own slashes become backslashes below, so the name starts with a separator and has
  // no drive letter.
  std::string absolute = root + "\\RA\\CONFIG.RA";
  for (char& c : absolute) {
    if (c == '/') c = '\\';
  }
  // Worked case: C:\DATA\one finds no folder spelt DATA, but both Data and data match; 'D' (44h)
  // sorts before 'd' (64h), so Data is taken. The row with a NUL needs the s suffix, without which
  // the string would already end there and the junk would never reach the resolver.
  const Resolution rows[] = {
      {"upper-case DOS name, lower-case tree", "C:\\RA\\MSGBASE\\MSGHDR.BBS", Status::Ok,
       root + "/ra/msgbase/msghdr.bbs"},
      {"lower-case drive letter, forward slashes", "c:/ra/Config.Ra", Status::Ok,
       root + "/ra/config.ra"},
      {"doubled and mixed separators", "C:\\\\RA//MSGBASE\\/MSGHDR.BBS", Status::Ok,
       root + "/ra/msgbase/msghdr.bbs"},
      {"drive mapped with a trailing slash", "D:\\RA\\CONFIG.RA", Status::Ok,
       root + "/ra/config.ra"},
      {"new final component keeps its spelling", "C:\\RA\\New.Bbs", Status::Ok,
       root + "/ra/New.Bbs"},
      {"exact spelling wins over a case match", "C:\\data\\two", Status::Ok, root + "/data/two"},
      {"several case matches: the smallest", "C:\\DATA\\one", Status::Ok, root + "/Data/one"},
      {"bytes above 7Fh are not folded", "C:\\\xC4RGER", Status::Ok, root + "/\xC4RGER"},
      {"name ends at its first NUL", "C:\\RA\\CONFIG.RA\0\\junk"s, Status::Ok,
       root + "/ra/config.ra"},
      {"drive alone is its directory", "C:", Status::Ok, root},
      {"separator first: host absolute path", absolute, Status::Ok, root + "/ra/config.ra"},
      {"unmapped drive", "Q:\\CONFIG.RA", Status::MissingDirectory, ""},
      {"drive mapped to a missing directory", "E:\\CONFIG.RA", Status::MissingDirectory, ""},
      {"missing intermediate directory", "C:\\NONE\\CONFIG.RA", Status::MissingDirectory, ""},
      {"intermediate component is a file", "C:\\PLAIN.TXT\\X", Status::MissingDirectory, ""},
  };
  expectResolutions(rows);
}

TEST_F(DosNamesTest, NameWithoutDriveIsRelativeToTheCurrentDirectory) {
  test::ScopedWorkingDirectory here(dir.path("ra"));
  // These paths are compared directly, not through expectResolutions: with no drive root to stop
  // at, a leading ".." stays in the result, which that helper would reject.
  EXPECT_EQ(resolveDosName("MSGBASE\\MSGHDR.BBS").path, "msgbase/msghdr.bbs");
  EXPECT_EQ(resolveDosName("X.LAX").path, "X.LAX");
  EXPECT_EQ(resolveDosName("..\\PLAIN.TXT").path, "../plain.txt");
}

TEST_F(DosNamesTest, DotDotDropsThePreviousComponentBeforeTheHostSeesIt) {
  // Drive F: is drive/ inside the test directory; outside/ lies beside it.
  dir.write("drive/ra/msghdr.bbs", "");
  dir.write("outside/msghdr.bbs", "");
  // A link's target is read from the folder holding the link: self leads back to drive/, and out
  // leads to outside/ beside it.
  ASSERT_EQ(::symlink(".", dir.path("drive/self").c_str()), 0);
  ASSERT_EQ(::symlink("../outside", dir.path("drive/out").c_str()), 0);
  ::setenv("TALVIK_DRIVE_F", dir.path("drive").c_str(), 1);
  const std::string drive = dir.path("drive");
  // Components are dropped by name alone. In F:\A\B\..\..\RA\MSGHDR.BBS the two ".." remove B and
  // then A, leaving RA\MSGHDR.BBS; in F:\NOSUCH\..\..\RA the second ".." has nothing left to
  // remove, so the directory counts as missing.
  const Resolution rows[] = {
      // The host would take self/.. to the parent of the link's target:
      // outside the drive.
      {"'..' after a link to '.'", "F:\\SELF\\..\\OUTSIDE\\MSGHDR.BBS", Status::MissingDirectory,
       ""},
      {"'..' after a link stays on the drive", "F:\\SELF\\..\\RA\\MSGHDR.BBS", Status::Ok,
       drive + "/ra/msghdr.bbs"},
      {"'..' at the drive's root", "F:\\..\\OUTSIDE\\MSGHDR.BBS", Status::MissingDirectory, ""},
      {"'..' after a link that leads out", "F:\\OUT\\..\\RA\\MSGHDR.BBS", Status::Ok,
       drive + "/ra/msghdr.bbs"},
      // A link the sysop made to elsewhere is followed as made.
      {"a link that leads out", "F:\\OUT\\MSGHDR.BBS", Status::Ok, drive + "/out/msghdr.bbs"},
      {"'.' and '..' in a row", "F:\\RA\\.\\..\\RA\\MSGHDR.BBS", Status::Ok,
       drive + "/ra/msghdr.bbs"},
      // The folder before a ".." is never looked up: it need not exist,
      // nor be a folder.
      {"'..' after a missing folder", "F:\\NOSUCH\\..\\RA\\MSGHDR.BBS", Status::Ok,
       drive + "/ra/msghdr.bbs"},
      {"'..' after a file", "F:\\RA\\MSGHDR.BBS\\..\\MSGHDR.BBS", Status::Ok,
       drive + "/ra/msghdr.bbs"},
      {"'..' twice after missing folders", "F:\\A\\B\\..\\..\\RA\\MSGHDR.BBS", Status::Ok,
       drive + "/ra/msghdr.bbs"},
      {"above the root after a missing folder", "F:\\NOSUCH\\..\\..\\RA\\MSGHDR.BBS",
       Status::MissingDirectory, ""},
  };
  expectResolutions(rows);
  ::unsetenv("TALVIK_DRIVE_F");
}

TEST_F(DosNamesTest, AMatchFoundBeforeFollowsEveryChangeOfItsFolder) {
  dir.write("old/base/msghdr.bbs", "");
  // Matches are kept only for folders that have not changed for a second:
  // these are taken to be that old, for their first resolutions alone.
  setFolderClockAheadForTests(1'100'000'000);
  const std::string name = "C:\\OLD\\BASE\\MSGHDR.BBS";
  EXPECT_EQ(resolveDosName(name).path, dir.path("old/base/msghdr.bbs"));
  // Asked twice so that the second answer can come from the match kept by the first.
  EXPECT_EQ(resolveDosName(name).path, dir.path("old/base/msghdr.bbs"));
  setFolderClockAheadForTests(0);
  // As cp -p or rsync would: a change, then the folder's time put back to
  // what it was before it.
  const auto changedAndSetBack = [&](const char* relative, const std::function<void()>& change) {
    struct stat before {};
    ASSERT_EQ(::stat(dir.path(relative).c_str(), &before), 0);
    change();
    const std::string now =
        ::access(dir.path(relative).c_str(), F_OK) == 0 ? dir.path(relative) : dir.path("old/Base");
    // Only the modification time is put back; the access time is left alone. The host still moves
    // the folder's change time on, so the modification time by itself cannot reveal the rename.
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, now.c_str(), times, 0), 0);
  };
  struct Step {
    const char* label;
    std::function<void()> change;
    std::string expected;
  };
  // The steps build on each other in one tree, so their order matters. After the second,
  // MsgHdr.Bbs and MSGHDR.bbs both match, and 'S' (53h) sorts before 's' (73h); the third adds the
  // exact spelling, which beats both.
  const Step steps[] = {
      {"renamed to another spelling",
       [&] {
         changedAndSetBack("old/base", [&] {
           ASSERT_EQ(::rename(dir.path("old/base/msghdr.bbs").c_str(),
                              dir.path("old/base/MsgHdr.Bbs").c_str()), 0);
         });
       },
       dir.path("old/base/MsgHdr.Bbs")},
      {"a smaller spelling beside it", [&] { dir.write("old/base/MSGHDR.bbs", ""); },
       dir.path("old/base/MSGHDR.bbs")},
      {"the exact spelling beside them", [&] { dir.write("old/base/MSGHDR.BBS", ""); },
       dir.path("old/base/MSGHDR.BBS")},
      {"a folder on the way renamed",
       [&] {
         changedAndSetBack("old", [&] {
           ASSERT_EQ(::rename(dir.path("old/base").c_str(), dir.path("old/Base").c_str()), 0);
         });
       },
       dir.path("old/Base/MSGHDR.BBS")},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.change();
    // The first call must notice the change despite any match kept earlier; the second must agree
    // with it, whether or not the new match was kept.
    EXPECT_EQ(resolveDosName(name).path, step.expected);
    EXPECT_EQ(resolveDosName(name).path, step.expected);
  }
}

}  // namespace
}  // namespace talvik
