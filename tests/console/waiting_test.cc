// The tool waiting for the user: keys typed before it asks still answer,
// also those typed before it has taken the terminal and those typed while it
// waits for the terminal's cursor report; and waiting costs no processor
// time, at the question and at the pause after a failure report.
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/process_state.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

// Runs the tool only once a key is waiting in the terminal's input queue,
// so the key is certainly typed before the tool changes any mode. Line
// editing is off first: a line being edited is not counted as waiting.
PtyOptions afterTypeAhead(PtyOptions options) {
  const char* launcher =
      "use POSIX;"
      "my $t = POSIX::Termios->new; $t->getattr(0);"
      "$t->setlflag($t->getlflag & ~POSIX::ICANON); $t->setattr(0, POSIX::TCSANOW);"
      "print \"type ahead\\r\\n\";"
      "for (;;) {"
      "  my $n = pack('L', 0); ioctl(STDIN, 0x541B, $n) or die 'FIONREAD';"  // FIONREAD
      "  last if unpack('L', $n) > 0; select(undef, undef, undef, 0.01);"
      "}"
      "exec @ARGV;";
  options.argv.insert(options.argv.begin(), {"/usr/bin/perl", "-e", launcher});
  return options;
}

// The y typed ahead answered the question about the deleted header of
// {kLiveHeader, kDeletedHeader}, and the run ended.
void expectTheDeletedHeaderUndeleted(PtySession& s, const Installation& inst) {
  EXPECT_TRUE(s.waitForText(" Undeleted  1  File(s)")) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);
  demo::HeaderFields undeleted = kDeletedHeader;
  undeleted.attribute = 0;
  EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes({kLiveHeader, undeleted}));
}

TEST(TypeAhead, AKeyTypedBeforeTheToolStartsAnswersTheFirstQuestion) {
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  PtySession s(afterTypeAhead(inst.toolOptions()));
  ASSERT_TRUE(s.waitForText("type ahead")) << s.screenText();
  s.send("y");
  expectTheDeletedHeaderUndeleted(s, inst);
}

TEST(TypeAhead, AKeyTypedWhileTheCursorIsQueriedAnswersTheFirstQuestion) {
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  PtySession s(inst.toolOptions());
  // The terminal answers the query only after the key, as a slow terminal
  // or a remote one does.
  s.holdReplies();
  ASSERT_TRUE(s.waitFor(
      [](PtySession& p) { return p.rawOutput().find("\x1b[6n") != std::string::npos; }));
  s.send("y");
  s.releaseReplies();
  expectTheDeletedHeaderUndeleted(s, inst);
}

TEST(Waiting, TheQuestionWaitsWithoutSpinning) {
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  const double used = cpuSecondsWhileWaiting(s);
  EXPECT_GE(used, 0.0);
  EXPECT_LT(used, 0.25) << "seconds of processor time in a second of waiting";
  s.send("n");
  EXPECT_EQ(s.waitExit(), 0);
}

TEST(Waiting, ThePauseAfterAReportWaitsWithoutSpinning) {
  Installation inst;
  inst.writeConfig("C:\\NOWHERE");
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Path not found in module TALVIK")) << s.screenText();
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
  const double used = cpuSecondsWhileWaiting(s);
  EXPECT_GE(used, 0.0);
  EXPECT_LT(used, 0.25) << "seconds of processor time in a second of waiting";
  EXPECT_EQ(pressUntilExit(s), 0);
}

}  // namespace
}  // namespace talvik::test
