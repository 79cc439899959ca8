// The fatal error report, byte for byte, and the end of the run.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/call_site.h"
#include "services/console/console.h"
#include "core/errors.h"
#include "core/here.h"
#include "services/run/fatal_error.h"
#include "services/run/startup.h"
#include "services/run/termination.h"
#include "tests/support/fault_process.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace talvik {
namespace {

// Segment and offset stay fixed at 1A2B:00FF, so between the cases just the message can change. 1,
// 77 and 254 have no text of their own and must fall back to the same words as 255. The line end
// before and after the text belongs to the report itself.
TEST(ReportLine, IsWrittenByteForByte) {
  struct Case {
    std::uint8_t number;
    const char* expected;
  };
  const Case cases[] = {
      {53, "\r\nFile not found in module TALVIK   at address 1A2B:00FF\r\n"},
      {1, "\r\nUnprintable error in module TALVIK   at address 1A2B:00FF\r\n"},
      {77, "\r\nUnprintable error in module TALVIK   at address 1A2B:00FF\r\n"},
      {254, "\r\nUnprintable error in module TALVIK   at address 1A2B:00FF\r\n"},
      {255, "\r\nUnprintable error in module TALVIK   at address 1A2B:00FF\r\n"},
      {75, "\r\nPath/File access error in module TALVIK   at address 1A2B:00FF\r\n"},
  };
  for (const Case& c : cases) {
    // Braced to int because a std::uint8_t would be streamed as a character, not as a number.
    SCOPED_TRACE(int{c.number});
    EXPECT_EQ(reportLine(c.number, 0x1A2B, 0x00FF), c.expected);
  }
}

// Each half is padded to four digits, so 0x000A must come out as 000A and not A. BEEF shows the
// upper case, which 1A2B:00FF alone covers less well.
TEST(ReportLine, LocationIsUpperCaseHexWithLeadingZeros) {
  EXPECT_EQ(reportLine(61, 0x000A, 0xBEEF),
            "\r\nDisk full in module TALVIK   at address 000A:BEEF\r\n");
}

// Two halves: numbers with a message, then numbers in the gaps between them. 255 sits in the first
// list although its text equals the fallback.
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
  // The gaps, with both edges of the range: 0 below the first entry and 254 just under 255. The
  // loop runs over int so that the trace prints a number; each value fits in eight bits, so the
  // cast loses nothing.
  for (int n : {0, 1, 8, 12, 15, 17, 18, 21, 22, 23, 26, 28, 38, 41, 49, 60, 65, 66, 77, 128, 254}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(err::message(static_cast<std::uint8_t>(n)), "Unprintable error");
  }
}

// Takes errno values and expects the program's error numbers. The result 0 means that the errno
// stands for no device failure, as with ENOENT, so 0 must not be read as an error number.
TEST(DeviceFailures, BecomeErrorNumbers) {
  EXPECT_EQ(err::deviceFailure(EROFS), err::PermissionDenied);  // write-protected
  EXPECT_EQ(err::deviceFailure(EIO), err::DeviceIoError);
  EXPECT_EQ(err::deviceFailure(ENOMEDIUM), err::DiskNotReady);
  EXPECT_EQ(err::deviceFailure(EMEDIUMTYPE), err::DiskMediaError);
  EXPECT_EQ(err::deviceFailure(ENXIO), err::DeviceUnavailable);
  EXPECT_EQ(err::deviceFailure(ENOENT), 0);
}

TEST(CallSites, DifferPerCallAndStayPerCall) {
  // A default argument is evaluated anew at each call, in the caller's context, so `where` is the
  // place that calls here(), not the lambda's own line. Moving Here::current() into the body would
  // give every call the same location.
  auto here = [](Here where = Here::current()) {
    return callSiteOffset(where);
  };
  const std::uint16_t first = here();
  const std::uint16_t second = here();
  EXPECT_NE(first, second);
  EXPECT_NE(first, 0);
  std::uint16_t again = 0;
  // One call site run twice: the first pass just records its offset, the second must get the same
  // one. An offset that counted calls instead of naming places would pass the checks above and
  // fail here.
  for (int i = 0; i < 2; ++i) {
    const std::uint16_t site = here();
    if (i == 1) {
      EXPECT_EQ(site, again);
    }
    again = site;
  }
}

// A nested LogicCall must neither replace the outer location while it lives nor clear it when its
// scope closes, hence one check inside the block and one after it.
TEST(CallSites, TheOutermostLogicCallIsKept) {
  const auto outer = Here::current();
  LogicCall logic(outer);
  {
    LogicCall inner(Here::current());
    EXPECT_EQ(currentCallSite(), callSiteOffset(outer));
  }
  EXPECT_EQ(currentCallSite(), callSiteOffset(outer));
}

// Runs `body(number)` in a child with standard output on a file and standard
// input not a terminal (a pipe at its end); returns what it wrote.
std::string stdoutOfDeath(void (*body)(std::uint8_t), std::uint8_t number, int* exitStatus) {
  test::TempDir dir;
  // The child has ended by the time its wait status comes back, so the file is complete when read
  // below. An exit gives its own code and a death by signal 128 plus the signal's number, so a
  // child killed by signal 11 yields 139 and cannot pass for a clean exit 0.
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
    // Starts at -1 so that the 0 expected below can only have come from the child.
    int status = -1;
    const std::string out = stdoutOfDeath([](std::uint8_t n) { fatalError(n); }, number, &status);
    EXPECT_EQ(status, 0);
    const std::string prefix = "\r\n" + message + " in module TALVIK   at address ";
    // Fatal on mismatch, as is the size check below, because the later lines index from the end of
    // the prefix.
    ASSERT_EQ(out.substr(0, prefix.size()), prefix);
    // SSSS:OOOO in upper-case hex, the line end, and no pause text after it.
    ASSERT_EQ(out.size(), prefix.size() + 9 + 2);
    EXPECT_EQ(out[prefix.size() + 4], ':');
    // The first character that is neither a hex digit nor a colon must be the closing CR. For
    // "File not found" the prefix is 47 characters and the output 58: the colon stands at 51 and
    // the CR at 56, which is 58 - 2.
    EXPECT_EQ(out.find_first_not_of("0123456789ABCDEF:", prefix.size()), out.size() - 2);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  }
}

TEST(EndRun, WritesNothingAndExitsZero) {
  int status = -1;
  // The lambda ignores its number; it takes one to match the function pointer that stdoutOfDeath
  // expects.
  EXPECT_EQ(stdoutOfDeath([](std::uint8_t) { endRun(); }, 0, &status), "");
  EXPECT_EQ(status, 0);
}

// --- output that is momentarily full ---

// A write end that takes no more: non-blocking and filled until it says so.
// Returns the number of bytes it holds.
std::size_t fillNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'f');
  std::size_t held = 0;
  for (;;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n > 0) {
      held += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only a full output is the expected way out of the loop. Any other failure is recorded and
    // still ends it, so a bad descriptor cannot make it spin.
    EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << std::strerror(errno);
    // A short write may leave room for a few bytes more; one at a time fills it.
    while (::write(fd, "f", 1) == 1) ++held;
    // The caller needs the exact count to tell the filler from the report that follows it.
    return held;
  }
}

// Everything that comes out of `fd` until its writers are gone.
std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    // Blocks while any write end is open, the caller's own included, so the caller must close its
    // copy first or the end is not reached.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return bytes;  // end of the pipe, or EIO once the terminal has no writer
    }
  }
}

TEST(FatalError, WaitsForOutputThatIsMomentarilyFull) {
  struct Case {
    const char* label;
    bool terminal;      // a terminal on both ends: interactive, so the pause follows
    const char* after;  // what follows the report line
  };
  const Case cases[] = {
      {"non-blocking pipe", false, ""},
      {"non-blocking terminal", true, "\r\nHit any key to return to system\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int readEnd = -1;
    int writeEnd = -1;
    if (c.terminal) {
      // The master becomes the read end and the slave the write end, so what the child prints on
      // the slave comes out at the master, as through the pipe.
      ASSERT_EQ(::openpty(&readEnd, &writeEnd, nullptr, nullptr, nullptr), 0);
      termios raw{};
      ASSERT_EQ(::tcgetattr(writeEnd, &raw), 0);
      ::cfmakeraw(&raw);  // bytes as written, no CR added
      ASSERT_EQ(::tcsetattr(writeEnd, TCSANOW, &raw), 0);
    } else {
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      readEnd = ends[0];
      writeEnd = ends[1];
    }
    // O_NONBLOCK belongs to the open file description, which fork and dup2 share, so the child
    // finds its standard output both full and non-blocking.
    const std::size_t held = fillNonBlocking(writeEnd);
    ASSERT_GT(held, 0u);

    // Empties the stdio buffers before the fork; otherwise parent and child would each hold the
    // same pending text and it could be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int input = c.terminal ? writeEnd : ::open("/dev/null", O_RDONLY);
      const int nothing = ::open("/dev/null", O_WRONLY);
      // A failed set-up exits with 90, which the status check in the parent cannot confuse with
      // the 0 of a finished report. _exit skips the exit handlers inherited from the test program.
      if (input < 0 || nothing < 0 || ::dup2(input, 0) != 0 || ::dup2(writeEnd, 1) != 1 ||
          ::dup2(nothing, 2) != 2) {
        ::_exit(90);
      }
      ::close(readEnd);
      startRun();
      fatalError(err::FileNotFound);
    }
    ::close(writeEnd);
    // Drained only once the child is stuck on the full output (or, had it
    // dropped the report, already gone).
    EXPECT_TRUE(test::eventually([pid] {
      // S is a sleeping process, here one waiting for room. A child that has ended stays a zombie,
      // Z, because nobody collects it before waitForChild below.
      const char state = test::processState(pid);
      return state == 'S' || state == 'Z' || state == '?';
    }));
    // Draining comes before the wait: the child cannot finish until its output has room, so
    // waiting first would leave both processes stuck.
    const std::string out = drain(readEnd);
    ::close(readEnd);
    const int status = test::waitForChild(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::describeWaitStatus(status);
    // Fatal, because substr(held) below throws when the output is shorter than the filler.
    ASSERT_GE(out.size(), held);
    EXPECT_EQ(out.substr(0, held), std::string(held, 'f'));
    const std::string tail = out.substr(held);
    EXPECT_TRUE(std::regex_match(
        tail, std::regex("\r\nFile not found in module TALVIK   at address "
                         "[0-9A-F]{4}:[0-9A-F]{4}\r\n" + std::string(c.after))))
        << testing::PrintToString(tail);
  }
}

// --- failures that no code handles ---

[[noreturn]] void throwFailure(bool outOfMemory) {
  // The type thrown is what selects the message: std::bad_alloc is to be reported as "Out of
  // memory", anything else as "Internal error".
  if (outOfMemory) throw std::bad_alloc();
  throw std::runtime_error("unexpected");
}

// Out of a noexcept function: the failure handler runs at once, with the
// stack above it as it stood, as for an exception that nothing catches.
void failUnhandled(bool outOfMemory) {
  [outOfMemory]() noexcept { throwFailure(outOfMemory); }();
}

// The two kinds of failure nothing handles, and the message of each.
struct Unhandled {
  const char* label;
  bool outOfMemory;
  const char* message;
};

const Unhandled kUnhandled[] = {
    {"allocation failure", true, "Out of memory"},
    {"any other exception", false, "Internal error"},
};

// With no console open the message stands alone between line ends, without module or address:
// "\r\nOut of memory\r\n" is the whole output.
TEST(UnhandledFailure, BeforeTheConsoleIsTheStartUpMessageAlone) {
  for (const Unhandled& c : kUnhandled) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const bool outOfMemory = c.outOfMemory;
    const int status = test::runInFaultChild(
        [outOfMemory] {
          // Must come before the failure, since an exception leaving a noexcept function goes
          // straight to the terminate handler.
          takeOverUnhandledFailures();
          startRun();
          failUnhandled(outOfMemory);
        },
        "", dir.path("out"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::describeWaitStatus(status);
    EXPECT_EQ(dir.read("out"), std::string("\r\n") + c.message + "\r\n");
  }
}

TEST(UnhandledFailure, OnceTheConsoleIsOpenIsTheReportAtTheLogicsCall) {
  for (const Unhandled& c : kUnhandled) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    // Taken in the parent and captured by value, so that parent and child work out the offset from
    // one and the same location.
    const Here where = Here::current();
    const bool outOfMemory = c.outOfMemory;
    const int status = test::runInFaultChild(
        [outOfMemory, where] {
          takeOverUnhandledFailures();
          startRun();
          openConsole();
          consoleReady();
          // Ordinary output ahead of the failure: its own line end followed by the report's
          // leading one gives the empty line in the expected text, and shows that earlier output
          // is neither lost nor reordered.
          writeLine(" before");
          // Has to be alive when the failure strikes, as it supplies the location that the report
          // names.
          LogicCall call(where);
          failUnhandled(outOfMemory);
        },
        "", dir.path("out"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::describeWaitStatus(status);
    char offset[8];
    // Four digits and the terminator fit in the buffer, since the offset has 16 bits. 0x00FF
    // becomes 00FF, the form the report prints; the pattern then fixes the offset exactly and
    // leaves just the segment open.
    std::snprintf(offset, sizeof offset, "%04X", static_cast<unsigned>(callSiteOffset(where)));
    EXPECT_TRUE(std::regex_match(dir.read("out"),
                                 std::regex(std::string(" before\r\n\r\n") + c.message +
                                            " in module TALVIK   at address [0-9A-F]{4}:" +
                                            offset + "\r\n")))
        << testing::PrintToString(dir.read("out"));
  }
}

}  // namespace
}  // namespace talvik
