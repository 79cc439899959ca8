// A run that undeletes more headers than a signed 16-bit count holds still
// reports the right count and has the base re-indexed.
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/fault_process.h"
#include "tests/support/installation_fixture.h"

namespace talvik::test {
namespace {

// Runs the tool over 32768 deleted headers, one more than a signed 16-bit count can hold, with one
// y supplied for each. The exit status is checked first, then the reported count, the single index
// run and the header file itself.
TEST(UndeleteCount, CountsPastThirtyTwoThousandSevenHundredSixtySeven) {
  constexpr int kDeleted = 32768;
  Installation inst;
  demo::HeaderFields deleted;
  deleted.from = "F";
  deleted.subject = "S";
  deleted.attribute = 1;
  inst.writeHeaders(std::vector<demo::HeaderFields>(kDeleted, deleted));

  const std::string output = inst.dir().path("out.txt");
  const pid_t pid = startFaultTool(inst, std::string(kDeleted, 'y'), output);
  const int status = waitForChild(pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);

  const std::string out = demo::readFile(output);
  EXPECT_NE(out.find("\r\n Finished\r\n\r\n Undeleted  32768  File(s)\r\n"), std::string::npos)
      << out.substr(out.size() > 400 ? out.size() - 400 : 0);
  EXPECT_EQ(inst.utilityLog(), "index\n");
  const std::string bytes = inst.headerBytes();
  // The size must hold before the loop, which indexes up to the last record.
  ASSERT_EQ(bytes.size(), std::size_t{kDeleted} * 187);
  for (int record = 0; record < kDeleted; ++record) {
    // The attribute was 1, so clearing bit zero leaves 0; the second record's lies at 187 + 24 =
    // 211.
    ASSERT_EQ(bytes[static_cast<std::size_t>(record) * 187 + 24], 0) << "record " << record + 1;
  }
}

}  // namespace
}  // namespace talvik::test
