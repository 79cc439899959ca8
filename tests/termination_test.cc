// The fatal error report, byte for byte, and the end of the run.
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "services/call_site.h"
#include "services/errors.h"
#include "services/termination.h"
#include "tests/support/fault_process.h"
#include "tests/support/temp_dir.h"

namespace talvik {
namespace {

// Checks the fatal error path from its parts to the whole. The report line, the number-to-text
// table and the mapping of errno values are tested as plain calls, then the 16-bit offset made
// from a call site. The last tests take the real exits, which end the process, so stdoutOfDeath
// runs them in a child: it calls startRun, then the body, and hands back what the child wrote and
// how it ended. A number without a text of its own must read "Unprintable error" both in the plain
// calls and in the child.
TEST(ReportLine, IsWrittenByteForByte) {
  struct Case {
    std::uint8_t number;
    const char* expected;
  };
  // The line starts and ends with CR LF, and three spaces stand between TALVIK and "at". Segment
  // and offset stay the same in all rows, so only the text can differ.
  const Case cases[] = {
      {53, "\r\nFile not found in module TALVIK   at address 1A2B:00FF\r\n"},
      {1, "\r\nUnprintable error in module TALVIK   at address 1A2B:00FF\r\n"},
      {77, "\r\nUnprintable error in module TALVIK   at address 1A2B:00FF\r\n"},
      {254, "\r\nUnprintable error in module TALVIK   at address 1A2B:00FF\r\n"},
      {255, "\r\nUnprintable error in module TALVIK   at address 1A2B:00FF\r\n"},
      {75, "\r\nPath/File access error in module TALVIK   at address 1A2B:00FF\r\n"},
  };
  for (const Case& c : cases) {
    // The braces widen the number to int: a std::uint8_t is streamed as a character, which would
    // make the trace unreadable.
    SCOPED_TRACE(int{c.number});
    EXPECT_EQ(reportLine(c.number, 0x1A2B, 0x00FF), c.expected);
  }
}

TEST(ReportLine, LocationIsUpperCaseHexWithLeadingZeros) {
  // 0x000A has to come out as 000A and 0xBEEF in capitals; a plain hex conversion would give A and
  // beef.
  EXPECT_EQ(reportLine(61, 0x000A, 0xBEEF),
            "\r\nDisk full in module TALVIK   at address 000A:BEEF\r\n");
}

TEST(ErrorMessages, FollowTheTable) {
  struct Case {
    std::uint8_t number;
    const char* message;
  };
  const Case cases[] = {
      {2, "Syntax error"},          {5, "Illegal function call"},     {6, "Overflow"},
      {7, "Out of memory"},         {9, "Subscript out of range"},    {10, "Duplicate definition"},
      {11, "Division by zero"},     {13, "Type mismatch"},            {14, "Out of string space"},
      {16, "String formula too complex"}, {24, "Device timeout"},     {25, "Device fault"},
      {27, "Out of paper"},         {40, "Variable required"},        {51, "Internal error"},
      {52, "Bad file name or number"}, {53, "File not found"},        {54, "Bad file mode"},
      {55, "File already open"},    {57, "Device I/O error"},         {58, "File already exists"},
      {59, "Bad record length"},    {61, "Disk full"},                {62, "Input past end of file"},
      {63, "Bad record number"},    {64, "Bad file name"},            {67, "Too many files"},
      {68, "Device unavailable"},   {69, "Communication-buffer overflow"},
      {70, "Permission denied"},    {71, "Disk not ready"},           {72, "Disk-media error"},
      {73, "Advanced feature unavailable"}, {74, "Rename across disks"},
      {75, "Path/File access error"}, {76, "Path not found"},         {255, "Unprintable error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.number});
    EXPECT_EQ(err::message(c.number), c.message);
  }
  // Gaps in the table above, with 0 and 254 near the ends of the range, fall back to the common
  // text. Each value fits in 8 bits, so the cast below loses nothing.
  for (int n : {0, 1, 8, 12, 15, 17, 18, 21, 22, 23, 26, 28, 38, 41, 49, 60, 65, 66, 77, 128, 254}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(err::message(static_cast<std::uint8_t>(n)), "Unprintable error");
  }
}

TEST(DeviceFailures, BecomeErrorNumbers) {
  EXPECT_EQ(err::deviceFailure(EROFS), err::PermissionDenied);  // write-protected
  EXPECT_EQ(err::deviceFailure(EIO), err::DeviceIoError);
  EXPECT_EQ(err::deviceFailure(ENOMEDIUM), err::DiskNotReady);
  EXPECT_EQ(err::deviceFailure(EMEDIUMTYPE), err::DiskMediaError);
  EXPECT_EQ(err::deviceFailure(ENXIO), err::DeviceUnavailable);
  // A missing file does not count as a device failure, and 0 says so; 0 has no text in the table
  // either.
  EXPECT_EQ(err::deviceFailure(ENOENT), 0);
}

TEST(CallSites, DifferPerCallAndStayPerCall) {
  // The default argument is evaluated where here() is called, not where the lambda is written, so
  // each call passes on its own source position.
  auto here = [](std::source_location where = std::source_location::current()) {
    return callSiteOffset(where);
  };
  const std::uint16_t first = here();
  const std::uint16_t second = here();
  EXPECT_NE(first, second);
  EXPECT_NE(first, 0);
  // The same call is reached twice: the first pass only stores its offset, the second compares
  // with it.
  std::uint16_t again = 0;
  for (int i = 0; i < 2; ++i) {
    const std::uint16_t site = here();
    if (i == 1) {
      EXPECT_EQ(site, again);
    }
    again = site;
  }
}

TEST(CallSites, TheOutermostLogicCallIsKept) {
  const auto outer = std::source_location::current();
  LogicCall logic(outer);
  {
    // This object is made at another source position, so the check below would fail if a nested
    // call replaced the outer site.
    LogicCall inner(std::source_location::current());
    EXPECT_EQ(currentCallSite(), callSiteOffset(outer));
  }
  // The inner object is gone by now; its end must not clear or change the site while the outer one
  // lives.
  EXPECT_EQ(currentCallSite(), callSiteOffset(outer));
}

// Runs `body(number)` in a child with standard output on a file and standard
// input not a terminal (a pipe at its end); returns what it wrote.
std::string stdoutOfDeath(void (*body)(std::uint8_t), std::uint8_t number, int* exitStatus) {
  test::TempDir dir;
  // What comes back is a wait status. A normal exit yields its code, a death by signal 128 plus
  // the signal, so SIGSEGV (11) reads as 139 and cannot pass for an exit with 0.
  const int status = test::runInFaultChild(
      [body, number] {
        startRun();
        body(number);  // both ways out exit themselves
      },
      "", dir.path("out"));
  *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return dir.read("out");
}

TEST(FatalError, WritesOnlyTheReportToARedirectedOutputAndExitsZero) {
  const std::pair<std::uint8_t, std::string> cases[] = {
      {53, "File not found"},    {1, "Unprintable error"},   {77, "Unprintable error"},
      {254, "Unprintable error"}, {255, "Unprintable error"}, {61, "Disk full"},
  };
  for (const auto& [number, message] : cases) {
    SCOPED_TRACE(int{number});
    int status = -1;
    const std::string out = stdoutOfDeath([](std::uint8_t n) { fatalError(n); }, number, &status);
    EXPECT_EQ(status, 0);
    const std::string prefix = "\r\n" + message + " in module TALVIK   at address ";
    // The address is not known beforehand, so the text before it is compared exactly and the rest
    // by its form. This and the size check assert, because the indexing below needs a string of
    // that length.
    ASSERT_EQ(out.substr(0, prefix.size()), prefix);
    // SSSS:OOOO in upper-case hex, the line end, and no pause text after it.
    ASSERT_EQ(out.size(), prefix.size() + 9 + 2);
    EXPECT_EQ(out[prefix.size() + 4], ':');
    // The first character that is neither a capital hex digit nor a colon must be the CR, two from
    // the end; a lower-case digit would be found earlier.
    EXPECT_EQ(out.find_first_not_of("0123456789ABCDEF:", prefix.size()), out.size() - 2);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  }
}

TEST(EndRun, WritesNothingAndExitsZero) {
  int status = -1;
  // The lambda ignores its argument, so the 0 has no effect on the result.
  EXPECT_EQ(stdoutOfDeath([](std::uint8_t) { endRun(); }, 0, &status), "");
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace talvik
