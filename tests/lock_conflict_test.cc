// A read or write that another program's lock on the bytes refuses (a
// Windows byte-range lock, a mandatory lock): "Permission denied", as a
// share or lock conflict is everywhere, and the file stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "services/files.h"
#include "services/host_io.h"
#include "tests/support/reports.h"
#include "tests/support/temp_dir.h"
#include "tool/message_header.h"

namespace talvik {
namespace {

constexpr int kHeader = static_cast<int>(kHeaderSize);

int g_lockError = 0;

ssize_t lockedRead(int, void*, size_t, off_t) {
  errno = g_lockError;
  return -1;
}

ssize_t lockedWrite(int, const void*, size_t, off_t) {
  errno = g_lockError;
  return -1;
}

class LockConflict : public ::testing::Test {
 protected:
  // Runs `action` in a child whose standard output goes to a file; the run
  // must end there with status 0. Returns what the child wrote.
  std::string reportOf(const std::function<void()>& action) {
    const std::string out = dir.path("report.out");
    EXPECT_EXIT(
        {
          const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          ::dup2(fd, STDOUT_FILENO);
          action();
          std::_Exit(99);  // the action was meant to end the run
        },
        ::testing::ExitedWithCode(0), "");
    return dir.read("report.out");
  }

  test::TempDir dir;
};

TEST_F(LockConflict, RefusedTransferIsPermissionDenied) {
  const std::string content(2 * kHeaderSize, '\x01');
  std::uint8_t buffer[kHeader] = {};
  const struct {
    const char* name;
    int error;
    std::function<void(const std::string&)> action;
  } rows[] = {
      {"record read, EBUSY", EBUSY,
       [&](const std::string& path) {
         openRecords(path, 1, kHeader, RecordAccess::ReadOnly);
         hostIo().pread = lockedRead;
         readRecord(1, 2, buffer, kHeader);
       }},
      {"record read, EAGAIN", EAGAIN,
       [&](const std::string& path) {
         openRecords(path, 1, kHeader, RecordAccess::ReadWrite);
         hostIo().pread = lockedRead;
         readRecord(1, 1, buffer, kHeader);
       }},
      {"line read, ETXTBSY", ETXTBSY,
       [&](const std::string& path) {
         openForInput(path, 1);
         hostIo().pread = lockedRead;
         readLine(1);
       }},
      {"record write, EBUSY", EBUSY,
       [&](const std::string& path) {
         openRecords(path, 1, kHeader, RecordAccess::ReadWrite);
         hostIo().pwrite = lockedWrite;
         writeRecord(1, 2, buffer, kHeader);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dir.write("MSGHDR.BBS", content);
    g_lockError = row.error;
    const std::string report = reportOf([&] { row.action(dir.path("MSGHDR.BBS")); });
    test::expectReport(report, "Permission denied");
    EXPECT_EQ(dir.read("MSGHDR.BBS"), content);
  }
}

}  // namespace
}  // namespace talvik
