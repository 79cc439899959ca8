// The Windows build's failures as the sysop reads them: each Windows error
// code a file operation can meet, through the build's own tables, as the
// error number it reports (run under wine by error_numbers.exe).
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine.h"

namespace talvik::test {
namespace {

struct Row {
  const char* what;
  unsigned long code;
  // open, create, read, sync, close
  int numbers[5];
};

// The numbers a DOS program would report for the same condition.
constexpr Row kRows[] = {
    // A read or write refused for another program's lock on the bytes is
    // a conflict like one at the opening.
    {"ERROR_SHARING_VIOLATION", 32, {70, 75, 70, 57, 70}},
    {"ERROR_LOCK_VIOLATION", 33, {70, 75, 70, 57, 70}},
    {"ERROR_ACCESS_DENIED", 5, {75, 75, 75, 57, 75}},
    {"ERROR_PATH_NOT_FOUND", 3, {76, 76, 57, 57, 75}},
    {"ERROR_INVALID_DRIVE", 15, {76, 76, 57, 57, 75}},
    {"ERROR_DISK_FULL", 112, {75, 67, 57, 61, 61}},
    {"ERROR_HANDLE_DISK_FULL", 39, {75, 67, 57, 61, 61}},
    {"ERROR_WRITE_PROTECT", 19, {70, 70, 70, 70, 70}},
    {"ERROR_NOT_READY", 21, {71, 71, 71, 71, 71}},
    // Only a medium the system does not know is a disk-media error; a data
    // error, a seek error and a missing sector are device I/O errors.
    {"ERROR_NOT_DOS_DISK", 26, {72, 72, 72, 72, 72}},
    {"ERROR_UNRECOGNIZED_MEDIA", 1785, {72, 72, 72, 72, 72}},
    {"ERROR_UNRECOGNIZED_VOLUME", 1005, {72, 72, 72, 72, 72}},
    {"ERROR_CRC", 23, {57, 57, 57, 57, 57}},
    {"ERROR_SEEK", 25, {57, 57, 57, 57, 57}},
    {"ERROR_SECTOR_NOT_FOUND", 27, {57, 57, 57, 57, 57}},
    {"ERROR_WRITE_FAULT", 29, {25, 25, 25, 25, 25}},
    {"ERROR_OUT_OF_PAPER", 28, {27, 27, 27, 27, 27}},
    {"ERROR_BAD_UNIT", 20, {68, 68, 68, 68, 68}},
    {"ERROR_GEN_FAILURE", 31, {57, 57, 57, 57, 57}},
    {"ERROR_READ_FAULT", 30, {57, 57, 57, 57, 57}},
};

TEST(WindowsErrorNumbers, EachWindowsFailureGivesItsErrorNumber) {
  TALVIK_NEEDS_WINDOWS_PROGRAMS({"error_numbers.exe"});
  TempDir dir;
  std::vector<std::string> args;
  for (const Row& row : kRows) args.push_back(std::to_string(row.code));
  PtyOptions options =
      wineOptions(windowsBuildProgram("error_numbers.exe"), args, {}, dir.path());
  options.stdoutToPty = false;
  options.stdoutFile = dir.path("numbers.txt");
  {
    PtySession s(options);
    ASSERT_EQ(s.waitExit(kWineStart), 0);
  }
  std::map<unsigned long, std::vector<int>> printed;
  std::istringstream lines(demo::readFile(dir.path("numbers.txt")));
  unsigned long code = 0;
  while (lines >> code) {
    std::vector<int>& numbers = printed[code];
    for (int i = 0; i < 5; ++i) {
      int n = 0;
      lines >> n;
      numbers.push_back(n);
    }
  }
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(printed.count(row.code), 1u);
    EXPECT_EQ(printed[row.code], std::vector<int>(row.numbers, row.numbers + 5));
  }
}

}  // namespace
}  // namespace talvik::test
