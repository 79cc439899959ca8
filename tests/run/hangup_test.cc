// A keyboard terminal that hangs up at the question ends the run instead of
// leaving the tool waiting for a key that can never come.
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

TEST(KeyboardHangUp, AtTheQuestionEndsTheRunWithTheFileUnchanged) {
  // The keys come from a second terminal, not the controlling one, so its
  // hang-up sends no signal: only the read side sees it.
  int keyboardMaster = -1;
  int keyboardSlave = -1;
  char slaveName[64];
  ASSERT_EQ(openpty(&keyboardMaster, &keyboardSlave, slaveName, nullptr, nullptr), 0);

  Installation inst;
  demo::HeaderFields deleted;
  deleted.from = "Bert Caller";
  deleted.attribute = 1;
  inst.writeHeaders({deleted});
  const std::string before = inst.headerBytes();
  PtyOptions options = inst.toolOptions();
  options.stdinFromPty = false;
  options.stdinFile = slaveName;
  PtySession s(options);
  ::close(keyboardSlave);
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();

  ::close(keyboardMaster);
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(s.rowText(3), " From : Bert Caller");
  EXPECT_EQ(s.screenText().find("undeleted"), std::string::npos);
  EXPECT_EQ(inst.headerBytes(), before);
  EXPECT_TRUE(terminalAsFound(s, freshTerminalModes()));
}

// The terminal hangs up while the tool waits for its answer to the first
// cursor query, and it is no controlling terminal, so no signal comes: the
// wait ends at once rather than spinning on a poll that answers at once
// until the query's second is up.
TEST(KeyboardHangUp, DuringTheCursorQueryEndsTheWaitAtOnce) {
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::vector<std::string> env = inst.environment();
  env.push_back("TERM=xterm");
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string work = inst.dir().path("work");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();  // a session of its own, and the terminal not its controlling one
    ::close(master);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (::chdir(work.c_str()) != 0) ::_exit(125);
    char* argv[] = {const_cast<char*>(TALVIK_BINARY), nullptr};
    ::execve(TALVIK_BINARY, argv, envp.data());
    ::_exit(127);
  }
  ::close(slave);
  // Until the query is out; then the terminal is gone without answering it.
  std::string seen;
  while (seen.find("\x1b[6n") == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0) << "no cursor query in: " << seen;
    char bytes[256];
    const ssize_t n = ::read(master, bytes, sizeof bytes);
    ASSERT_GT(n, 0) << seen;
    seen.append(bytes, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  rusage usage{};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  const double cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpuSeconds, 0.4) << "the wait for the cursor report spun";
}

}  // namespace
}  // namespace talvik::test
