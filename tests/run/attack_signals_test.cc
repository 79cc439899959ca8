// Signals from outside whose default action ends the process, beyond the
// usual TERM and HUP: the real-time signals (SIGRTMIN to SIGRTMAX), SIGTRAP
// and SIGSYS (which a seccomp filter also sends). Whatever way the run
// ends, the terminal must be left as it was found: line modes and echo,
// cursor visible, autowrap on, the whole screen scrolling.
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

struct EndingSignal {
  std::string name;
  int number;
};

TEST(AttackSignals, EveryEndingSignalAtTheQuestionRestoresTheTerminal) {
  const termios fresh = freshTerminalModes();
  const EndingSignal signals[] = {
      {"SIGRTMIN", SIGRTMIN},         {"SIGRTMIN+1", SIGRTMIN + 1},
      {"SIGRTMAX-1", SIGRTMAX - 1},   {"SIGRTMAX", SIGRTMAX},
      {"SIGTRAP", SIGTRAP},           {"SIGSYS", SIGSYS},
  };
  for (const EndingSignal& ending : signals) {
    SCOPED_TRACE(ending.name);
    Installation inst;
    inst.writeHeaders({kLiveHeader, kDeletedHeader});
    const std::string before = inst.headerBytes();
    PtySession s(inst.toolOptions());
    ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
    ::kill(s.pid(), ending.number);
    const std::optional<int> status = s.waitExit(10s);
    ASSERT_NE(status, std::nullopt) << "still running";
    // Ended by the signal, or (where the tool chooses to) with status 0.
    EXPECT_TRUE(*status == 128 + ending.number || *status == 0) << *status;

    EXPECT_TRUE(terminalAsFound(s, fresh));
    EXPECT_EQ(inst.headerBytes(), before);
  }
}

}  // namespace
}  // namespace talvik::test
