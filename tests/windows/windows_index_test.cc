// talvik-index.exe and the native ramsg.exe under wine: the same rebuild
// from the same source, and nothing written where nothing differs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo/board.h"
#include "tests/support/lines.h"
#include "tests/support/sample_headers.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/wine.h"
#include "tests/support/wine_installation.h"

namespace talvik::test {
namespace {

using ::testing::ElementsAreArray;

// Runs console programs detached under wine and compares what they print and leave on disk. run()
// starts one program in work/ and hands back its output lines and exit status. The test seeds
// headers newer than their index files, lets one program repair the index, then has the other
// judge that result.
class WindowsIndex : public WineInstallation {
 protected:
  void SetUp() override {
    WineInstallation::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so without this
    // check the set-up would carry on here.
    if (IsSkipped() || HasFatalFailure()) return;
    TALVIK_NEEDS_WINDOWS_PROGRAMS({"talvik-index.exe", "native/ramsg.exe"});
  }

  // The program with no console, its output in a file: its lines without
  // their CR, and its exit status.
  std::vector<std::string> run(const std::string& program, const std::vector<std::string>& args,
                               int& status) {
    // An earlier run's output must not stay: if the next program wrote nothing, the old lines
    // would pass for its own.
    std::filesystem::remove(inst.dir().path("streams/out"));
    PtySession s(detachedWithStreamsIn(wineOptions(windowsBuildProgram(program), args,
                                                   windowsEnvironment(), inst.dir().path("work")),
                                       "streams"));
    // A program that has not ended within kWineStart gives -1, which fails the caller's check for
    // 0.
    status = s.waitExit(kWineStart).value_or(-1);
    std::vector<std::string> lines = linesOf(inst.dir().read("streams/out"));
    for (std::string& line : lines) {
      if (line.ends_with('\r')) line.pop_back();
    }
    return lines;
  }
};

TEST_F(WindowsIndex, RebuildsTheIndexThenFindsNothingToDo) {
  // Record 2 undeleted since the index was written.
  const demo::MessageBaseFiles stale =
      demo::messageBase({{kLiveHeader, "a"}, {kDeletedHeader, "b"}});
  // Same two messages, the second now live: these index files are what a correct rebuild must
  // produce, byte for byte.
  const demo::MessageBaseFiles now =
      demo::messageBase({{kLiveHeader, "a"}, {undeleted(kDeletedHeader), "b"}});
  inst.writeHeaderBytes(now.headers);
  inst.dir().write("c/ra/msgbase/MSGIDX.BBS", stale.index);
  inst.dir().write("c/ra/msgbase/MSGTOIDX.BBS", stale.toIndex);
  inst.dir().write("c/ra/msgbase/MSGINFO.BBS", stale.info);

  int status = -1;
  const std::vector<std::string> first = run("talvik-index.exe", {}, status);
  EXPECT_EQ(status, 0);
  // The first two lines are not compared. The min keeps the start within the vector: one line of
  // output gives an empty range and a failed match, not an iterator past the end.
  EXPECT_THAT(
      std::vector<std::string>(first.begin() + std::min<std::size_t>(2, first.size()), first.end()),
      ElementsAreArray(
          {"MSGIDX.BBS: 1 of 2 entries changed", "MSGTOIDX.BBS: 1 of 2 entries changed",
           "MSGINFO.BBS: totals changed: 2 live messages, numbers 1 to 2 (it counted 1, "
           "numbers 1 to 1)",
           "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 2 headers"}));
  EXPECT_EQ(inst.dir().read("c/ra/msgbase/MSGIDX.BBS"), now.index);
  EXPECT_EQ(inst.dir().read("c/ra/msgbase/MSGTOIDX.BBS"), now.toIndex);
  EXPECT_EQ(inst.dir().read("c/ra/msgbase/MSGINFO.BBS"), now.info);

  std::filesystem::remove_all(inst.dir().path("streams"));
  // Only c/ is compared, so the output file in streams/ does not count as a change.
  const TreeSnapshot before = snapshotTree(inst.dir().path("c"));
  const std::vector<std::string> second = run("native/ramsg.exe", {"index"}, status);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(second, ::testing::Contains("MSGIDX.BBS: agrees with the headers; left as it was"));
  EXPECT_EQ(treeDifferences(before, snapshotTree(inst.dir().path("c"))), "");
  EXPECT_THAT(run("native/ramsg.exe", {"--talvik-probe"}, status),
              ElementsAreArray({"talvik-ramsg native", "ready"}));
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace talvik::test
