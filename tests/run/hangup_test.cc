// A keyboard terminal that hangs up at the question ends the run instead of
// leaving the tool waiting for a key that can never come.
#include <pty.h>
#include <unistd.h>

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

}  // namespace
}  // namespace talvik::test
