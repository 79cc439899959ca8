// An installation on a medium mounted read-only (an old disk image, a
// write-protected share): what is deleted can still be seen, and only an
// undelete fails, as on a write-protected disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/fault_tmpfs.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/process_state.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"

namespace talvik::test {
namespace {

using ::testing::HasSubstr;

class ReadOnlyMedium : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    tmpfs_ = std::make_unique<FaultTmpfs>(inst.dir().path("c/ra"), 1 << 20);
    if (!tmpfs_->mounted()) GTEST_SKIP() << tmpfs_->failure();
    inst.dir().makeDirectory("c/ra/msgbase");
    inst.writeConfig("C:\\RA\\MSGBASE");
    inst.writeHeaders({kLiveHeader, kDeletedHeader, kLiveHeader});
    before = inst.headerBytes();
    if (::mount("tmpfs", inst.dir().path("c/ra").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                nullptr) != 0) {
      GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
    }
  }

  Installation inst;
  std::string before;

 private:
  std::unique_ptr<FaultTmpfs> tmpfs_;
};

TEST_F(ReadOnlyMedium, DeletedHeaderIsShownAndNoEndsNormally) {
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  EXPECT_THAT(s.screenText(), HasSubstr(" Subject : Gone"));
  s.send("n");
  EXPECT_TRUE(s.waitForText("No messages undeleted")) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.headerBytes(), before);
}

TEST_F(ReadOnlyMedium, YesIsRefusedAsWriteProtectedAndChangesNothing) {
  PtySession s(inst.toolOptions());
  ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
  s.send("y");
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
  EXPECT_THAT(s.screenText(), HasSubstr(reportText("Permission denied")));
  // A key typed before the pause waits is discarded with the type-ahead.
  ASSERT_TRUE(waitUntilItWaitsForAKey(s.pid()));
  s.send("x");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.headerBytes(), before);
  EXPECT_EQ(inst.utilityLog(), "");
}

TEST_F(ReadOnlyMedium, AMissingFileCannotBeCreatedThere) {
  // The probe of a CONFIG.RA that is not there: creating it is writing.
  PtyOptions options = inst.toolOptions();
  options.env = withEntry(options.env, "RA", "RA=C:\\RA\\MSGBASE");
  PtySession s(options);
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
  EXPECT_THAT(s.screenText(), HasSubstr(reportText("Permission denied")));
  // A key typed before the pause waits is discarded with the type-ahead.
  ASSERT_TRUE(waitUntilItWaitsForAKey(s.pid()));
  s.send("x");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_FALSE(inst.dir().exists("c/ra/msgbase/CONFIG.RA"));
}

}  // namespace
}  // namespace talvik::test
