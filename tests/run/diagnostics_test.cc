// The DIAGNOSTICS section of talvik(1) against the program: every message
// the tool can show stands there verbatim, and each documented address
// value is the one the tool reports when that step fails. A step is made
// to fail through the host-call seam, in a child that runs the whole tool.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "demo/board.h"
#include "services/console/console.h"
#include "core/errors.h"
#include "files/host_io.h"
#include "services/run/startup.h"
#include "tests/support/fault_process.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/reports.h"
#include "tool/run.h"

namespace talvik::test {
namespace {

using ::testing::HasSubstr;

// --- the manual page ---

// The DIAGNOSTICS section as plain text: the few escapes it uses undone.
std::string diagnosticsSection() {
  const std::string page = demo::readFile(TALVIK_SOURCE_DIR "/doc/talvik.1");
  const std::size_t start = page.find("\n.SH DIAGNOSTICS\n");
  if (start == std::string::npos) return "";
  const std::size_t end = page.find("\n.SH ", start + 1);
  std::string section = page.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const std::pair<const char*, const char*> escapes[] = {
      {"\\e", "\\"}, {"\\-", "-"}, {"\\(dq", "\""}, {"\\&", ""}, {"\\ ", " "}};
  for (const auto& [escape, text] : escapes) {
    for (std::size_t at = section.find(escape); at != std::string::npos;
         at = section.find(escape, at + std::strlen(text))) {
      section.replace(at, std::strlen(escape), text);
    }
  }
  return section;
}

// Each documented address value and the first line of the step it names:
//   .TP
//   .B ....:1A2B
//   the step
std::map<std::string, std::string> documentedAddresses() {
  std::map<std::string, std::string> steps;
  const std::string section = diagnosticsSection();
  const std::regex entry(R"(\n\.B \.\.\.\.:([0-9A-F]{4})\n([^\n]*))");
  for (std::sregex_iterator it(section.begin(), section.end(), entry), end; it != end; ++it) {
    steps[(*it)[2].str()] = (*it)[1].str();
  }
  return steps;
}

TEST(Diagnostics, EveryMessageTheToolCanShowStandsVerbatimInTheManualPage) {
  const std::string section = diagnosticsSection();
  ASSERT_FALSE(section.empty()) << "talvik(1) has no DIAGNOSTICS section";
  // The screens of the run and of the location failures, without their
  // leading blank, and the pause.
  const std::vector<std::string> screens = {
      "REMOTEACCESS enviroment not set up in Autoexec.BAT file",
      "CONFIG.RA file missing.",
      "No messages undeleted",
      "Finished",
      "Undeleted",
      "File(s)",
      "Undelete ?",
      "Hit any key to return to system",
      "in module TALVIK   at address",
  };
  for (const std::string& text : screens) {
    EXPECT_THAT(section, HasSubstr(text));
  }
  // Every report the services can raise for the tool's own calls.
  const std::uint8_t raised[] = {err::IllegalFunctionCall, err::OutOfMemory, err::BadFileNameOrNumber,
                                 err::FileNotFound,        err::DeviceIoError,
                                 err::DiskFull,            err::BadFileName,
                                 err::TooManyFiles,        err::DeviceUnavailable,
                                 err::PermissionDenied,    err::DiskNotReady,
                                 err::DiskMediaError,      err::PathFileAccessError,
                                 err::PathNotFound};
  for (const std::uint8_t number : raised) {
    EXPECT_THAT(section, HasSubstr("\n.B \"" + std::string(err::message(number)) + "\"\n"))
        << "error " << int(number);
  }
}

TEST(Diagnostics, BothManualPagesRenderWithoutAWarning) {
  if (::access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "no groff here to render the pages";
  for (const char* page : {"/doc/talvik.1", "/doc/talvik-check.1"}) {
    SCOPED_TRACE(page);
    const ProgramResult run = runProgram(
        {"/usr/bin/groff", "-man", "-ww", "-z", "-Tutf8", TALVIK_SOURCE_DIR + std::string(page)},
        {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
  }
}

// --- making one step fail ---

// Which host call fails: the `occurrence`-th call of `op` on the file
// whose last name part, upper-cased, is `file`.
enum class Op { Open, Pread, Pwrite, Fdatasync, Close };

struct Fault {
  Op op;
  const char* file;
  int occurrence;
  int error;
};

Fault g_fault;
int g_calls = 0;
std::map<int, std::string> g_names;  // descriptor -> file

std::string fileOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  std::string name = slash != nullptr ? slash + 1 : path;
  for (char& c : name) c = upperCase(c);
  return name;
}

bool strikes(Op op, const std::string& file) {
  return g_fault.op == op && file == g_fault.file && ++g_calls == g_fault.occurrence;
}

int failingOpen(const char* path, int flags, mode_t mode) {
  if (strikes(Op::Open, fileOf(path))) {
    errno = g_fault.error;
    return -1;
  }
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) g_names[fd] = fileOf(path);
  return fd;
}

ssize_t failingPread(int fd, void* buffer, size_t count, off_t offset) {
  if (strikes(Op::Pread, g_names[fd])) {
    errno = g_fault.error;
    return -1;
  }
  return ::pread(fd, buffer, count, offset);
}

ssize_t failingPwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (strikes(Op::Pwrite, g_names[fd])) {
    errno = g_fault.error;
    return -1;
  }
  return ::pwrite(fd, buffer, count, offset);
}

int failingFdatasync(int fd) {
  if (strikes(Op::Fdatasync, g_names[fd])) {
    errno = g_fault.error;
    return -1;
  }
  return ::fdatasync(fd);
}

int failingClose(int fd) {
  const bool fails = strikes(Op::Close, g_names[fd]);
  g_names.erase(fd);
  const int result = ::close(fd);
  if (!fails) return result;
  errno = g_fault.error;
  return -1;
}

struct Step {
  const char* documented;  // the first line of its entry in the manual page
  Fault fault;
  const char* message;  // of the report that follows
  std::function<void(Installation&)> prepare = {};
  const char* comspec = nullptr;
};

// One deleted header between two live ones, answered y: every step of a
// run is taken once.
const Step kSteps[] = {
    {"The probe of CONFIG.RA: opening it to append.", {Op::Open, "CONFIG.RA", 1, EACCES},
     "Path/File access error"},
    {"Closing CONFIG.RA after the probe.", {Op::Close, "CONFIG.RA", 1, EIO}, "Device I/O error"},
    {"Opening CONFIG.RA to see whether it is empty.", {Op::Open, "CONFIG.RA", 2, EACCES},
     "Path/File access error"},
    // Its first read is the probe's look for an end-of-text byte.
    {"Reading the first byte of CONFIG.RA.", {Op::Pread, "CONFIG.RA", 2, EIO},
     "Device I/O error"},
    {"Closing CONFIG.RA after that test.", {Op::Close, "CONFIG.RA", 2, EIO}, "Device I/O error"},
    {"Opening CONFIG.RA to read the base directory field.", {Op::Open, "CONFIG.RA", 3, EACCES},
     "Path/File access error"},
    {"Reading the length byte of the field.", {Op::Pread, "CONFIG.RA", 3, EIO},
     "Device I/O error"},
    // A field that runs past the end of the file: its bytes there are read afresh.
    {"Reading the bytes of the field.", {Op::Pread, "CONFIG.RA", 4, EIO}, "Device I/O error",
     [](Installation& i) { i.dir().write("c/ra/CONFIG.RA", demo::configBytes("C:\\RA\\MSGBASE").substr(0, 1000)); }},
    {"Closing CONFIG.RA after the field.", {Op::Close, "CONFIG.RA", 3, EIO}, "Device I/O error"},
    {"Opening MSGHDR.BBS for the scan.", {Op::Open, "MSGHDR.BBS", 1, EACCES},
     "Path/File access error"},
    {"Reading a header during the scan.", {Op::Pread, "MSGHDR.BBS", 1, EIO}, "Device I/O error"},
    {"Closing MSGHDR.BBS before a question.", {Op::Close, "MSGHDR.BBS", 1, EIO},
     "Device I/O error"},
    {"Opening MSGHDR.BBS to undelete a header.", {Op::Open, "MSGHDR.BBS", 2, EACCES},
     "Path/File access error"},
    {"Reading the header again before it is rewritten.", {Op::Pread, "MSGHDR.BBS", 2, EIO},
     "Device I/O error"},
    {"Writing the undeleted header.", {Op::Pwrite, "MSGHDR.BBS", 1, ENOSPC}, "Disk full"},
    {"Closing MSGHDR.BBS after the undelete, which makes it durable.",
     {Op::Fdatasync, "MSGHDR.BBS", 1, EIO}, "Device I/O error"},
    {"Opening MSGHDR.BBS again after a question.", {Op::Open, "MSGHDR.BBS", 3, EACCES},
     "Path/File access error"},
    {"Closing MSGHDR.BBS at the end of the scan.", {Op::Close, "MSGHDR.BBS", 3, EIO},
     "Device I/O error"},
    {"Running ramsg index through the command interpreter.", {Op::Open, "NONE", 0, 0},
     "Illegal function call", {}, "/nonexistent/interpreter"},
};

// The run in a child, its output in a file: the report's address value,
// or what came instead.
std::string reportedValue(const Step& step, std::string& output) {
  Installation installation;
  installation.writeHeaders({kLiveHeader, kDeletedHeader, kLiveHeader});
  if (step.prepare) step.prepare(installation);
  const std::vector<std::string> env = installation.environment();
  const std::string outputPath = installation.dir().path("out.txt");
  const std::string work = installation.dir().path("work");
  const int status = runInFaultChild(
      [&] {
        ::clearenv();
        for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
        if (step.comspec != nullptr) ::setenv("COMSPEC", step.comspec, 1);
        if (::chdir(work.c_str()) != 0) ::_exit(125);
        g_fault = step.fault;
        HostIo& io = hostIo();
        io = {failingOpen, failingPread, failingPwrite, failingFdatasync, failingClose};
        startRun();
        openConsole();
        runTool();
      },
      "y", outputPath);
  output = demo::readFile(outputPath);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
  std::smatch match;
  return std::regex_search(output, match, reportLine(step.message)) ? match[1].str() : "";
}

TEST(Diagnostics, EachDocumentedAddressIsWhereThatStepReportsItsFailure) {
  const std::map<std::string, std::string> documented = documentedAddresses();
  std::map<std::string, std::string> seen;  // value -> step, for duplicates
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.documented);
    std::string output;
    const std::string value = reportedValue(step, output);
    ASSERT_FALSE(value.empty()) << "no \"" << step.message << "\" report in:\n" << output;
    const auto entry = documented.find(step.documented);
    EXPECT_TRUE(entry != documented.end() && entry->second == value)
        << "talvik(1) must have, in DIAGNOSTICS:\n.TP\n.B ....:" << value << "\n"
        << step.documented;
    EXPECT_TRUE(seen.emplace(value, step.documented).second)
        << "the same value as " << seen[value];
  }
  // Nothing documented that no step here makes fail.
  EXPECT_EQ(documented.size(), std::size(kSteps));
}

// The real program reports the value the in-process run found.
TEST(Diagnostics, TheInstalledProgramReportsTheDocumentedProbeValue) {
  Installation installation;
  const std::vector<std::string> env = withEntry(installation.environment(), "TALVIK_DRIVE_C", "");
  const ProgramResult run = runProgram({TALVIK_BINARY}, env, installation.dir().path("work"));
  std::smatch match;
  ASSERT_TRUE(std::regex_search(run.out, match, reportLine("Path not found"))) << run.out;
  const std::map<std::string, std::string> documented = documentedAddresses();
  const auto entry = documented.find("The probe of CONFIG.RA: opening it to append.");
  ASSERT_NE(entry, documented.end());
  EXPECT_EQ(match[1].str(), entry->second);
}

}  // namespace
}  // namespace talvik::test
