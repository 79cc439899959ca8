// Device failures while the scan reads and writes the header file: a device
// that runs full, an I/O error, a write-protected medium. Each ends the run
// with its report, the undeletes written before it stay, and no record is
// left half written.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "services/console/console.h"
#include "files/host_io.h"
#include "services/run/startup.h"
#include "tests/support/fault_header_file.h"
#include "tests/support/fault_process.h"
#include "tests/support/fault_tmpfs.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/reports.h"
#include "tests/support/temp_dir.h"
#include "message_header.h"
#include "tool/scan.h"

namespace talvik::test {
namespace {

std::vector<bool> flagsWithDeleted(std::size_t records, const std::vector<std::size_t>& deleted) {
  std::vector<bool> flags(records, false);
  for (const std::size_t index : deleted) flags[index] = true;
  return flags;
}

// --- a device that really runs full ---

// A header file that ends exactly at a page boundary, its last record cut
// short and deleted: completing that record needs one more page, which a
// full tmpfs cannot give. (Within a page already held, a write always fits.)
struct PageAlignedLayout {
  std::size_t wholeRecords = 0;
  std::size_t tailBytes = 0;
};

PageAlignedLayout pageAlignedLayout(std::size_t page) {
  for (std::size_t pages = 1;; ++pages) {
    const std::size_t whole = pages * page / kHeaderSize;
    const std::size_t tail = pages * page - whole * kHeaderSize;
    if (tail > header_offset::Attribute) return {whole, tail};
  }
}

TEST(DeviceFull, CompletingTheLastRecordOnAFullTmpfsReportsDiskFullAndLeavesNoPartRecord) {
  Installation installation;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const PageAlignedLayout layout = pageAlignedLayout(page);
  // Record 1 is deleted too: undeleted in place, it needs no room and stays.
  const FaultHeaderFile file = patternedHeaderFile(
      flagsWithDeleted(layout.wholeRecords + 1, {1, layout.wholeRecords}), layout.tailBytes);
  ASSERT_EQ(file.bytes.size() % page, 0u);

  const std::string base = installation.dir().path("c/ra/msgbase");
  FaultTmpfs tmpfs(base, file.bytes.size() + 4 * page);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << tmpfs.failure() << ")";
  installation.writeHeaderBytes(file.bytes);
  ASSERT_GT(fillDevice(base + "/FILLER"), 0);
  {
    // The premise: not one byte more fits on the device.
    const int probe = ::open((base + "/PROBE").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(probe, 0);
    const ssize_t n = ::write(probe, "x", 1);
    const int error = errno;
    ::close(probe);
    if (n == 1) GTEST_SKIP() << "this tmpfs still takes writes when it is full";
    ASSERT_EQ(error, ENOSPC);
  }

  const std::string outputPath = installation.dir().path("out.txt");
  const int status = waitForChild(startFaultTool(installation, "yyyy", outputPath));
  const std::string output = installation.dir().read("out.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
  expectReport(output, "Disk full");
  EXPECT_THAT(output, ::testing::HasSubstr(" From : " + faultSender(layout.wholeRecords)));
  EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr(" Finished")));
  EXPECT_EQ(installation.utilityLog(), "");

  const std::string after = installation.headerBytes();
  EXPECT_EQ(after.size(), file.bytes.size()) << "a partial record was left at the end";
  EXPECT_EQ(unsoundChange(file.bytes, after), "");
  EXPECT_TRUE(undeletedIn(file.bytes, after, 1)) << "the undelete before the failure is lost";
  // Inside its old length too: a rerun must offer the header again.
  EXPECT_TRUE(untouchedIn(file.bytes, after, layout.wholeRecords))
      << "the failed undelete left its attribute byte changed";
}

// --- host failures on demand, through the seam ---

// Failures strike at or beyond this file offset only, so that earlier
// records are read and written for real.
off_t g_failFrom = 0;

bool failsAt(off_t offset) { return offset >= g_failFrom; }

ssize_t pwriteNoSpace(int fd, const void* buffer, size_t count, off_t offset) {
  if (!failsAt(offset)) return ::pwrite(fd, buffer, count, offset);
  errno = ENOSPC;
  return -1;
}

// The first half reaches the file; the device then has no room for the rest.
ssize_t pwriteHalfShort(int fd, const void* buffer, size_t count, off_t offset) {
  if (!failsAt(offset)) return ::pwrite(fd, buffer, count, offset);
  return ::pwrite(fd, buffer, count / 2, offset);
}

ssize_t pwriteHalfNoSpace(int fd, const void* buffer, size_t count, off_t offset) {
  if (!failsAt(offset)) return ::pwrite(fd, buffer, count, offset);
  if (::pwrite(fd, buffer, count / 2, offset) < 0) return -1;
  errno = ENOSPC;
  return -1;
}

// As a bad sector does: what lies before it comes, a read that starts
// there fails.
ssize_t preadIoError(int fd, void* buffer, size_t count, off_t offset) {
  if (offset < g_failFrom) {
    return ::pread(fd, buffer, std::min(count, static_cast<size_t>(g_failFrom - offset)), offset);
  }
  errno = EIO;
  return -1;
}

int openWriteProtected(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) != O_RDONLY) {
    errno = EROFS;
    return -1;
  }
  return ::open(path, flags, mode);
}

int fdatasyncIoError(int) {
  errno = EIO;
  return -1;
}

struct SeamCase {
  const char* label;
  void (*inject)(HostIo&);
  bool partialLast;           // the file ends in a cut, deleted record (extended by its undelete)
  std::size_t failingRecord;  // failures strike from this record (index from 0) on
  const char* message;
  std::vector<std::size_t> undeletedAfter;  // deleted records that must be undeleted
  std::vector<std::size_t> untouchedAfter;  // deleted records that must be as before
};

// Six records, 1 and 4 deleted; or seven, 1 and the cut last one deleted.
FaultHeaderFile seamHeaderFile(bool partialLast) {
  if (partialLast) return patternedHeaderFile(flagsWithDeleted(7, {1, 6}), 40);
  return patternedHeaderFile(flagsWithDeleted(6, {1, 4}));
}

TEST(DeviceFaultsThroughTheSeam, EachFailureEndsTheScanWithItsReportAndNoPartRecord) {
  const SeamCase cases[] = {
      {"no room for the record that completes the file",
       [](HostIo& io) { io.pwrite = pwriteNoSpace; },
       true,
       6,
       "Disk full",
       {1},
       {6}},
      {"half the completing record written, then no room (short count)",
       [](HostIo& io) { io.pwrite = pwriteHalfShort; },
       true,
       6,
       "Disk full",
       {1},
       {6}},
      {"half the completing record written, then no room (failure)",
       [](HostIo& io) { io.pwrite = pwriteHalfNoSpace; },
       true,
       6,
       "Disk full",
       {1},
       {6}},
      {"half a record written in place, then no room",
       [](HostIo& io) { io.pwrite = pwriteHalfShort; },
       false,
       4,
       "Disk full",
       {1},
       {4}},
      {"read error after an undelete",
       [](HostIo& io) { io.pread = preadIoError; },
       false,
       3,
       "Device I/O error",
       {1},
       {4}},
      {"write-protected medium",
       [](HostIo& io) { io.open = openWriteProtected; },
       false,
       0,
       "Permission denied",
       {},
       {1, 4}},
      {"error making the write durable",
       [](HostIo& io) { io.fdatasync = fdatasyncIoError; },
       false,
       0,
       "Device I/O error",
       {},
       {1, 4}},
  };
  for (const SeamCase& row : cases) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    const FaultHeaderFile file = seamHeaderFile(row.partialLast);
    dir.write("MSGHDR.BBS", file.bytes);
    g_failFrom = static_cast<off_t>(row.failingRecord * kHeaderSize);
    const std::string headerPath = dir.path("MSGHDR.BBS");
    const int status = runInFaultChild(
        [&] {
          startRun();
          openConsole();
          row.inject(hostIo());
          scanAndUndelete(headerPath);
        },
        "yyyy", dir.path("out.txt"));
    const std::string output = dir.read("out.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
    expectReport(output, row.message);

    const std::string after = dir.read("MSGHDR.BBS");
    EXPECT_EQ(after.size(), file.bytes.size()) << "a partial record was left at the end";
    EXPECT_EQ(unsoundChange(file.bytes, after), "");
    for (const std::size_t record : row.undeletedAfter) {
      EXPECT_TRUE(undeletedIn(file.bytes, after, record)) << "record " << record;
    }
    for (const std::size_t record : row.untouchedAfter) {
      EXPECT_TRUE(untouchedIn(file.bytes, after, record)) << "record " << record;
    }
  }
}

}  // namespace
}  // namespace talvik::test
