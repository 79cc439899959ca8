// Started with a standard descriptor closed: /dev/null takes its number
// before anything else, so that no file of the base can become standard
// input or output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "services/console/console.h"
#include "files/host_io.h"
#include "services/run/startup.h"
#include "tests/support/fault_process.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"
#include "tool/scan.h"

namespace talvik::test {
namespace {

struct DescriptorState {
  dev_t device = 0;
  ino_t inode = 0;
  dev_t rdev = 0;
  bool characterDevice = false;
  int access = -1;
  bool closeOnExec = true;
  bool open = false;
};

DescriptorState stateOf(int fd) {
  DescriptorState state;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return state;
  state.open = true;
  state.device = info.st_dev;
  state.inode = info.st_ino;
  state.rdev = info.st_rdev;
  state.characterDevice = S_ISCHR(info.st_mode);
  state.access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  state.closeOnExec = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
  return state;
}

// In a child: files A, B and C on descriptors 0, 1 and 2, the ones named
// in `closed` closed, then the claim; the three states come back through a
// pipe.
std::vector<DescriptorState> claimedIn(const TempDir& dir, const std::vector<int>& closed) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const char* names[] = {"A", "B", "C"};
    for (int fd = 0; fd <= 2; ++fd) {
      const int file = ::open(dir.path(names[fd]).c_str(), O_RDWR | O_CLOEXEC);
      if (file < 0 || ::dup2(file, fd) != fd) ::_exit(90);
      ::close(file);
    }
    for (int fd : closed) ::close(fd);
    claimStandardDescriptors();
    DescriptorState states[3];
    for (int fd = 0; fd <= 2; ++fd) states[fd] = stateOf(fd);
    const ssize_t sent = ::write(ends[1], states, sizeof states);
    ::_exit(sent == static_cast<ssize_t>(sizeof states) ? 0 : 91);
  }
  ::close(ends[1]);
  std::vector<DescriptorState> states(3);
  const ssize_t got = ::read(ends[0], states.data(), 3 * sizeof(DescriptorState));
  ::close(ends[0]);
  const int status = waitForChild(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
  if (got != static_cast<ssize_t>(3 * sizeof(DescriptorState))) {
    ADD_FAILURE() << "no states from the child";
    return {};
  }
  return states;
}

TEST(StandardDescriptors, EachClosedOneIsClaimedOnDevNullAndTheOthersStay) {
  TempDir dir;
  const char* names[] = {"A", "B", "C"};
  DescriptorState files[3];
  for (int fd = 0; fd <= 2; ++fd) {
    dir.write(names[fd], "");
    struct stat info {};
    ASSERT_EQ(::stat(dir.path(names[fd]).c_str(), &info), 0);
    files[fd].device = info.st_dev;
    files[fd].inode = info.st_ino;
  }
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);

  const std::vector<std::vector<int>> cases = {{},     {0},    {1},    {2},
                                               {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    std::string label = "closed:";
    for (int fd : closed) label += " " + std::to_string(fd);
    SCOPED_TRACE(label);
    const std::vector<DescriptorState> states = claimedIn(dir, closed);
    ASSERT_EQ(states.size(), 3u);
    for (int fd = 0; fd <= 2; ++fd) {
      SCOPED_TRACE("descriptor " + std::to_string(fd));
      const DescriptorState& state = states[static_cast<std::size_t>(fd)];
      ASSERT_TRUE(state.open);
      const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      if (wasClosed) {
        EXPECT_TRUE(state.characterDevice);
        EXPECT_EQ(state.rdev, null.st_rdev);
        EXPECT_EQ(state.access, fd == 0 ? O_RDONLY : O_WRONLY);
        // The commands the tool runs get it as theirs too.
        EXPECT_FALSE(state.closeOnExec);
      } else {
        EXPECT_EQ(state.device, files[fd].device);
        EXPECT_EQ(state.inode, files[fd].inode);
        EXPECT_EQ(state.access, O_RDWR);
      }
    }
  }
}

// "" when both are the same, else where they first differ.
std::string firstDifference(const std::string& before, const std::string& after) {
  if (before == after) return "";
  const auto at = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
  return "the header file differs from byte " + std::to_string(at.first - before.begin()) +
         " (" + std::to_string(before.size()) + " bytes before, " +
         std::to_string(after.size()) + " after)";
}

ssize_t pwriteIoError(int, const void*, size_t, off_t) {
  errno = EIO;
  return -1;
}

TEST(StandardDescriptors, AReportWithStandardOutputClosedNeverReachesTheHeaderFile) {
  // Without the claim, the header file opened for the undelete would become
  // standard output and take the report of its failing write.
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader, kLiveHeader});
  const std::string before = inst.headerBytes();
  const std::string headerPath = inst.headerPath();
  int answers[2];
  ASSERT_EQ(::pipe2(answers, O_CLOEXEC), 0);
  ASSERT_EQ(::write(answers[1], "yy", 2), 2);
  ::close(answers[1]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing < 0 || ::dup2(answers[0], 0) != 0 || ::dup2(nothing, 2) != 2) ::_exit(90);
    ::close(STDOUT_FILENO);
    claimStandardDescriptors();
    startRun();
    openConsole();
    hostIo().pwrite = pwriteIoError;
    scanAndUndelete(headerPath);
    ::_exit(kBodyReturned);
  }
  ::close(answers[0]);
  const int status = waitForChild(pid);
  // Ended by the report of the failing write, not by the scan's end.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
  EXPECT_EQ(firstDifference(before, inst.headerBytes()), "");
}

TEST(StandardDescriptors, ClosedStandardInputOnATerminalAnswersNothing) {
  // Without the claim, the terminal opened for the cursor report would
  // become standard input, read as bytes: Alt+Y's ESC is ignored, its y
  // undeletes.
  Installation inst;
  inst.writeHeaders({kDeletedHeader, kDeletedHeader});
  const std::string before = inst.headerBytes();
  PtyOptions options = inst.toolOptions();
  options.argv = {"/bin/sh", "-c", "exec 0<&- \"$0\"", TALVIK_BINARY};
  PtySession s(options);
  // Closed input is input at its end: the run ends at the first question.
  s.waitFor([](PtySession& p) { return p.screenText().find("Undelete ?") != std::string::npos; });
  s.send("\x1by");
  s.send("y");
  EXPECT_EQ(s.waitExit(), 0) << s.screenText();
  EXPECT_EQ(firstDifference(before, inst.headerBytes()), "");
  EXPECT_EQ(inst.utilityLog(), "");
  EXPECT_EQ(s.screenText().find("Finished"), std::string::npos) << s.screenText();
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
}

}  // namespace
}  // namespace talvik::test
