// Standard descriptors inherited non-blocking (another program in the same
// pipeline or terminal set O_NONBLOCK on the shared description): "nothing
// yet" and "full for now" must be waited out, never taken as the end of
// input or as leave to drop output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/pipes.h"
#include "tests/support/process_state.h"
#include "tests/support/processes.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
using demo::HeaderFields;

HeaderFields deleted(const std::string& from, const std::string& subject = "Lost") {
  return {.from = from, .to = "Sysop", .subject = subject, .attribute = 1};
}

TEST(NonBlockingInput, AnswersThatComeLateAreAllTaken) {
  Installation inst;
  const std::vector<HeaderFields> headers = {deleted("First"), deleted("Second"),
                                             deleted("Third")};
  inst.writeHeaders(headers);
  // An answer written to a tool that is gone must fail the test, not end it.
  signal(SIGPIPE, SIG_IGN);
  Pipe answers;
  setNonBlocking(answers.read);
  PtyOptions options = inst.toolOptions();
  options.stdinFd = answers.read;
  PtySession s(options);
  answers.closeRead();

  const char* typed[] = {"y", "n", "y"};
  for (std::size_t i = 0; i < headers.size(); ++i) {
    SCOPED_TRACE(headers[i].from);
    ASSERT_TRUE(showsScreen(s, screen(headerRows(headers[i])))) << s.screenText();
    // Long enough for a tool that took the empty pipe as its end to be gone.
    ASSERT_FALSE(s.waitExit(300ms).has_value()) << s.screenText();
    ASSERT_EQ(::write(answers.write, typed[i], 1), 1);
  }
  EXPECT_TRUE(s.waitForText(" Undeleted  2  File(s)")) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);
  std::vector<HeaderFields> after = headers;
  after[0].attribute = 0;
  after[2].attribute = 0;
  EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes(after));
  EXPECT_EQ(inst.utilityLog(), "index\n");
}

// Reads `fd` to its end, a little at a time with pauses, so that the
// writer keeps finding the pipe full.
std::string readSlowly(int fd) {
  std::string all;
  char buffer[300];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;  // a tool that hangs fails below
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(2ms);
  }
  return all;
}

TEST(NonBlockingOutput, AFullPipeReadSlowlyLosesNoByteOfAnyScreen) {
  std::vector<HeaderFields> headers;
  std::string answers;
  for (int i = 0; i < 60; ++i) {
    const std::string subject(60, static_cast<char>('a' + i % 26));
    headers.push_back(deleted("Caller " + std::to_string(i), subject));
    answers += i % 3 == 0 ? 'y' : 'n';
  }
  // What the same run writes into a file. The index command is made quiet:
  // it shares the pipe, and its own writes are not the tool's to wait out.
  Installation reference;
  Installation inst;
  for (Installation* each : {&reference, &inst}) {
    each->writeHeaders(headers);
    const std::string log = each->dir().path("ramsg.log");
    each->dir().write("bin/ramsg", "#!/bin/sh\necho \"$*\" >> '" + log + "'\n");
    ASSERT_EQ(::chmod(each->dir().path("bin/ramsg").c_str(), 0755), 0);
  }
  PtyOptions fileRun = reference.toolOptionsAnswering(answers);
  fileRun.stdoutToPty = false;
  fileRun.stdoutFile = reference.dir().path("out.txt");
  {
    PtySession s(fileRun);
    ASSERT_EQ(s.waitExit(10s), 0);
  }
  const std::string expected = reference.dir().read("out.txt");
  ASSERT_GT(expected.size(), 2u * 4096u);  // twice the pipe at least

  Pipe output;
  // The smallest pipe there is, so that it is full time and again.
  ASSERT_GT(fcntl(output.write, F_SETPIPE_SZ, 4096), 0);
  setNonBlocking(output.write);
  PtyOptions options = inst.toolOptionsAnswering(answers);
  options.stdoutFd = output.write;
  PtySession s(options);
  output.closeWrite();
  const std::string got = readSlowly(output.read);
  EXPECT_EQ(s.waitExit(10s), 0);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(got, expected);
  // The answers did the same on disk.
  EXPECT_EQ(inst.headerBytes(), reference.headerBytes());
}

// Whether process `pid` sleeps in a poll: before its first screen has gone
// out, that is the wait for room in its output.
bool sleepsInPoll(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  return where.find("poll") != std::string::npos;
}

TEST(NonBlockingOutput, AResizeDuringTheWaitForRoomLosesNoScreen) {
  // The first screen meets a pipe already full and waits for room; a resize
  // interrupts that wait. The screen must still go out whole while its
  // question waits for the answer typed on the terminal.
  const std::vector<HeaderFields> headers = {deleted("First Caller", "Lost words")};
  Installation reference;
  Installation inst;
  for (Installation* each : {&reference, &inst}) each->writeHeaders(headers);
  // The same run into a file: all it writes, and what stands there while
  // the question waits.
  std::string asked;
  std::string expected;
  {
    PtySession s(reference.toolOptionsWritingTo("out.txt"));
    ASSERT_TRUE(s.waitFor([&](PtySession&) {
      return reference.dir().read("out.txt").find("Lost words") != std::string::npos &&
             sleepsInPoll(s.pid());
    }));
    asked = reference.dir().read("out.txt");
    s.send("n");
    ASSERT_EQ(s.waitExit(10s), 0);
    expected = reference.dir().read("out.txt");
  }
  ASSERT_EQ(expected.compare(0, asked.size(), asked), 0);

  Pipe output;
  ASSERT_GT(fcntl(output.write, F_SETPIPE_SZ, 4096), 0);
  setNonBlocking(output.write);
  const std::string filler = fillPipe(output.write);
  ASSERT_EQ(::write(output.write, ".", 1), -1);
  ASSERT_EQ(errno, EAGAIN);  // full: the tool's first write must wait
  PtyOptions options = inst.toolOptions();
  options.stdoutFd = output.write;
  PtySession s(options);
  output.closeWrite();
  ASSERT_TRUE(s.waitFor([&](PtySession&) { return sleepsInPoll(s.pid()); }));
  ASSERT_EQ(::kill(s.pid(), SIGWINCH), 0);
  std::this_thread::sleep_for(200ms);
  ASSERT_FALSE(s.waitExit(0ms).has_value());

  const std::string shown = drain(output.read, 1s);
  ASSERT_GE(shown.size(), filler.size());
  ASSERT_EQ(shown.compare(0, filler.size(), filler), 0);
  EXPECT_EQ(shown.substr(filler.size()), asked);
  ASSERT_FALSE(s.waitExit(0ms).has_value()) << "the question must still be asked";
  s.send("n");
  const std::string rest = drain(output.read, 5s);
  EXPECT_EQ(s.waitExit(10s), 0);
  EXPECT_EQ(asked + rest, expected);
  EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes(headers));
}

TEST(NonBlockingTerminal, AScreenWrittenWhileTheTerminalIsFullArrivesWhole) {
  // A screen whose clearing alone is several times what the terminal
  // buffers, and a reader that looks away for seconds while it is written:
  // the tool must wait as long as it takes, through every step of the
  // screen (the clearing, each move and each field).
  constexpr int kRows = 250;
  const std::vector<HeaderFields> headers = {deleted("First"), deleted("Second")};
  Installation inst;
  inst.writeHeaders(headers);
  PtyOptions options = inst.toolOptions();
  options.rows = kRows;
  options.cols = 400;
  options.nonBlockingTerminal = true;
  PtySession s(options);
  ASSERT_TRUE(showsScreen(s, screen(headerRows(headers[0]), kRows))) << s.screenText();

  // Not read meanwhile: the next screen goes out until the terminal is full
  // and the tool waits for room.
  const long long before = bytesWritten(s.pid());
  s.send("n");
  ASSERT_TRUE(eventually([&] { return bytesWritten(s.pid()) > before && sleepsInPoll(s.pid()); }));
  EXPECT_TRUE(showsScreen(s, screen(headerRows(headers[1]), kRows)));
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes(), kRows));
}

}  // namespace
}  // namespace talvik::test
