/*
 * Resolves DOS-style names against a small real directory tree and checks the status and host path
 * that come back. The fixture writes the tree and maps drive letters to it through environment
 * variables, which have to be set before resolveDosName runs. One test goes through names with a
 * drive or a leading separator, the other through names relative to the working directory.
 */
#include "services/dos_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace talvik {
namespace {

using namespace std::string_literals;
using Status = ResolvedName::Status;

class DosNamesTest : public ::testing::Test {
 protected:
  // Data and data differ only in case, so the tree needs a host file system that tells them apart.
  // D maps to the same directory as C but with a trailing slash, and E to a directory that is
  // never created.
  DosNamesTest() {
    dir.write("ra/config.ra", "");
    dir.write("ra/msgbase/msghdr.bbs", "");
    dir.write("Data/one", "");
    dir.write("data/two", "");
    dir.write("plain.txt", "");
    dir.write("\xE4rger", "");  // a byte above 7Fh: never folded
    ::setenv("TALVIK_DRIVE_C", dir.path().c_str(), 1);
    ::setenv("TALVIK_DRIVE_D", (dir.path() + "/").c_str(), 1);
    ::setenv("TALVIK_DRIVE_E", dir.path("absent").c_str(), 1);
    ::unsetenv("TALVIK_DRIVE_Q");
  }
  // The environment belongs to the whole process, so the mappings are removed here, before the
  // member dir is destroyed.
  ~DosNamesTest() override {
    for (const char* drive : {"TALVIK_DRIVE_C", "TALVIK_DRIVE_D", "TALVIK_DRIVE_E"}) {
      ::unsetenv(drive);
    }
  }

  test::TempDir dir;
};

TEST_F(DosNamesTest, ResolvesNamesAgainstTheHostTree) {
  const std::string root = dir.path();
  // Every slash of the host path becomes a backslash, so this name starts with a separator and has
  // no drive letter.
  std::string absolute = root + "\\RA\\CONFIG.RA";
  for (char& c : absolute) {
    if (c == '/') c = '\\';
  }
  struct Row {
    const char* label;
    std::string name;
    Status status;
    std::string path;
  };
  // For C:\DATA\one neither directory matches exactly, and Data sorts before data because 'D'
  // (44h) is below 'd' (64h). The NUL row needs its s suffix: a plain literal would be cut at the
  // NUL before the resolver saw the rest.
  const std::vector<Row> rows = {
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
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ResolvedName resolved = resolveDosName(row.name);
    EXPECT_EQ(resolved.status, row.status);
    // The path is compared only for Ok, so the empty paths in the MissingDirectory rows are not
    // checked.
    if (row.status == Status::Ok) {
      EXPECT_EQ(resolved.path, row.path);
    }
  }
}

TEST_F(DosNamesTest, NameWithoutDriveIsRelativeToTheCurrentDirectory) {
  // The results stay relative, with no directory put in front; X.LAX matches no file in ra and so
  // keeps its spelling.
  test::ScopedWorkingDirectory here(dir.path("ra"));
  EXPECT_EQ(resolveDosName("MSGBASE\\MSGHDR.BBS").path, "msgbase/msghdr.bbs");
  EXPECT_EQ(resolveDosName("X.LAX").path, "X.LAX");
  EXPECT_EQ(resolveDosName("..\\PLAIN.TXT").path, "../plain.txt");
}

}  // namespace
}  // namespace talvik
