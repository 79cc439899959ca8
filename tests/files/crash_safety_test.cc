// The tool killed at random points while it undeletes a long run of headers
// from a pipe: whatever moment the kill comes, the header file holds every
// undelete that was confirmed before it, and nothing else has changed. The
// kills are aimed by how far the run has got, not by the clock, so that a
// slow or loaded machine still sees them land among the questions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_header_file.h"
#include "tests/support/fault_process.h"
#include "tests/support/installation_fixture.h"
#include "message_header.h"

namespace talvik::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecords = 400;
constexpr const char* kQuestion = "  Undelete ?\r\n";
constexpr const char* kSenderLabel = " From : ";
// Past this much time per file layout the test stops killing, so that a slow
// machine still finishes in reasonable time; kMinimumKills are made anyway.
constexpr auto kBudgetPerLayout = std::chrono::seconds(12);
constexpr int kMinimumKills = 8;
// A run that has not written what a kill waits for by then is stuck: the
// kill comes anyway.
constexpr auto kLongestRun = std::chrono::seconds(60);

struct Layout {
  const char* name;
  std::size_t tailBytes;  // 0: whole records; else the deleted last record is cut
};

constexpr Layout kLayouts[] = {
    {"whole records", 0},
    {"deleted partial last record", 100},
};

// Most headers deleted, some kept among them.
FaultHeaderFile crashHeaderFile(const Layout& layout) {
  std::vector<bool> deleted(kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) deleted[i] = i % 8 != 3;
  return patternedHeaderFile(deleted, layout.tailBytes);
}

std::uint64_t crashSeed() {
  if (const char* given = std::getenv("TALVIK_CRASH_SEED"))
    return std::strtoull(given, nullptr, 10);
  return std::random_device{}();
}

// How far the dialogue had got, from its output. The tool writes its output
// unbuffered, so the file holds all of it up to the kill: a screen that has
// begun means every earlier question was answered and its undelete is on
// disk; any byte after a question means that it was answered too (nothing is
// printed in reply), and its undelete is done.
struct Progress {
  std::size_t screensStarted = 0;
  bool lastAnswered = false;
  bool finished = false;
  std::string problem;
};

Progress progressOf(const std::string& output, const FaultHeaderFile& file) {
  Progress progress;
  std::size_t last = std::string::npos;
  for (std::size_t at = output.find(kSenderLabel); at != std::string::npos;
       at = output.find(kSenderLabel, at + 1)) {
    const std::size_t nameStart = at + std::string(kSenderLabel).size();
    const std::size_t nameEnd = output.find("\r\n", nameStart);
    const std::size_t screen = progress.screensStarted++;
    last = at;
    if (screen >= file.deleted.size()) {
      progress.problem = "more screens than deleted headers";
    } else if (nameEnd != std::string::npos &&
               output.substr(nameStart, nameEnd - nameStart) != faultSender(file.deleted[screen])) {
      progress.problem = "screen " + std::to_string(screen) + " shows " +
                         output.substr(nameStart, nameEnd - nameStart) + " instead of " +
                         faultSender(file.deleted[screen]);
    }
  }
  if (last != std::string::npos) {
    const std::size_t question = output.find(kQuestion, last);
    progress.lastAnswered =
        question != std::string::npos && output.size() > question + std::string(kQuestion).size();
  }
  progress.finished = output.find(" Undeleted  " + std::to_string(file.deleted.size()) +
                                  "  File(s)\r\n") != std::string::npos;
  return progress;
}

struct Tally {
  int kills = 0;      // runs the signal ended
  int midScan = 0;    // of these, ended after the first question, before the last answer
  int completed = 0;  // runs that had finished before the signal came
  long long headersChecked = 0;
  long long confirmedOnDisk = 0;
};

// Checks one header file left behind by a run that showed `output`.
void checkAfterRun(const FaultHeaderFile& file, const std::string& after, const std::string& output,
                   Tally& tally) {
  const Progress progress = progressOf(output, file);
  EXPECT_EQ(progress.problem, "");
  EXPECT_EQ(unsoundChange(file.bytes, after), "");
  const std::size_t confirmed =
      progress.screensStarted == 0 ? 0 : progress.screensStarted - (progress.lastAnswered ? 0 : 1);
  std::vector<std::size_t> lost;     // confirmed, yet not undeleted on disk
  std::vector<std::size_t> touched;  // never shown, yet changed
  for (std::size_t screen = 0; screen < file.deleted.size(); ++screen) {
    const std::size_t record = file.deleted[screen];
    if (screen < confirmed && !undeletedIn(file.bytes, after, record)) lost.push_back(record);
    if (screen >= progress.screensStarted && !untouchedIn(file.bytes, after, record)) {
      touched.push_back(record);
    }
  }
  EXPECT_EQ(lost, std::vector<std::size_t>{})
      << "confirmed (" << confirmed << " of " << progress.screensStarted
      << " questions answered) but not undeleted on disk";
  EXPECT_EQ(touched, std::vector<std::size_t>{}) << "never asked about, yet changed on disk";
  tally.headersChecked +=
      static_cast<long long>((file.bytes.size() + kHeaderSize - 1) / kHeaderSize);
  tally.confirmedOnDisk += static_cast<long long>(confirmed);
  if (progress.finished) {
    EXPECT_EQ(confirmed, file.deleted.size());
  }
}

class CrashSafety : public ::testing::Test {
 protected:
  // A command the tool runs may outlive the tool, and goes on writing to the
  // run's output: a run is over only when nothing of it is left running.
  CrashSafety() { adoptOrphans(); }

  // One whole run without a signal: the premise of the kill runs (every
  // header asked about in turn and undeleted), and how many bytes a run
  // writes.
  std::size_t wholeRunOutput(const FaultHeaderFile& file) {
    installation.writeHeaderBytes(file.bytes);
    const int status = waitForChild(startFaultTool(installation, answers(file), outputPath()));
    expectNothingLeftRunning();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
    const std::string output = installation.dir().read("out.txt");
    EXPECT_TRUE(progressOf(output, file).finished)
        << output.substr(output.size() - std::min<std::size_t>(output.size(), 400));
    Tally ignored;
    checkAfterRun(file, installation.headerBytes(), output, ignored);
    return output.size();
  }

  // Runs the tool over each layout and sends `signal` to it once it has
  // written a number of bytes drawn at random from those of a whole run.
  Tally killRepeatedly(int signal, int killsPerLayout) {
    const std::uint64_t seed = crashSeed();
    std::cout << "crash safety seed " << seed << " (TALVIK_CRASH_SEED repeats it)" << std::endl;
    std::mt19937_64 random(seed);
    Tally tally;
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(layout.name);
      const FaultHeaderFile file = crashHeaderFile(layout);
      const std::size_t wholeRun = wholeRunOutput(file);
      if (::testing::Test::HasFailure()) return tally;
      std::uniform_int_distribution<std::size_t> marks(0, wholeRun);
      const Clock::time_point start = Clock::now();
      for (int run = 0; run < killsPerLayout; ++run) {
        if (run >= kMinimumKills && Clock::now() - start > kBudgetPerLayout) break;
        const std::size_t mark = marks(random);
        SCOPED_TRACE("run " + std::to_string(run) + ", signal once " + std::to_string(mark) +
                     " of " + std::to_string(wholeRun) + " bytes were written");
        killOnce(file, signal, [&] { return written(mark); }, tally);
        if (::testing::Test::HasFailure()) return tally;
      }
    }
    return tally;
  }

  // Whether the tool's output holds `mark` bytes.
  bool written(std::size_t mark) {
    struct stat output {};
    return ::stat(outputPath().c_str(), &output) == 0 &&
           static_cast<std::size_t>(output.st_size) >= mark;
  }

  // Waits until `due`; the wait status when the tool ends first.
  static std::optional<int> runUntil(pid_t pid, const std::function<bool()>& due) {
    const Clock::time_point deadline = Clock::now() + kLongestRun;
    for (;;) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return status;
      if (due() || Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }

  // Until then the next run's output file may still be written to, at the
  // offset this run's output had got to.
  static void expectNothingLeftRunning() {
    EXPECT_TRUE(waitForOrphans(kLongestRun)) << "a process of the run is still running";
  }

  void killOnce(const FaultHeaderFile& file, int signal, const std::function<bool()>& due,
                Tally& tally) {
    installation.writeHeaderBytes(file.bytes);
    const pid_t pid = startFaultTool(installation, answers(file), outputPath());
    if (pid <= 0) return;  // said so already; kill(-pid) would signal process 1
    const std::optional<int> endedFirst = runUntil(pid, due);
    int status = 0;
    if (endedFirst) {
      status = *endedFirst;
    } else {
      ::kill(-pid, signal);  // the group: with the tool's terminal, its command too
      status = waitForChild(pid);
    }
    expectNothingLeftRunning();
    const std::string output = installation.dir().read("out.txt");
    const Progress progress = progressOf(output, file);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal) << describeWaitStatus(status);
      ++tally.kills;
      if (progress.screensStarted > 0 &&
          (progress.screensStarted < file.deleted.size() || !progress.lastAnswered)) {
        ++tally.midScan;
      }
    } else {
      // Only a run that had already come to its end may have exited.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status);
      EXPECT_TRUE(progress.finished) << describeWaitStatus(status);
      ++tally.completed;
    }
    checkAfterRun(file, installation.headerBytes(), output, tally);
  }

  static void report(const char* what, const Tally& tally) {
    std::cout << "crash safety (" << what << "): " << tally.kills << " kills (" << tally.midScan
              << " mid-scan, " << tally.completed << " more runs had ended first), "
              << tally.headersChecked << " headers checked, " << tally.confirmedOnDisk
              << " confirmed undeletes checked on disk" << std::endl;
  }

  // Kills that all miss the scan would prove nothing.
  static void expectMostKillsMidScan(const Tally& tally) {
    EXPECT_GE(tally.midScan * 2, tally.kills + tally.completed)
        << "too few signals landed while headers were being asked about";
  }

  static std::string answers(const FaultHeaderFile& file) {
    return std::string(file.deleted.size() + 8, 'y');
  }
  std::string outputPath() { return installation.dir().path("out.txt"); }

  Installation installation;
};

TEST_F(CrashSafety, KillAtRandomPointsKeepsEveryConfirmedUndelete) {
  const Tally tally = killRepeatedly(SIGKILL, 30);
  report("SIGKILL", tally);
  expectMostKillsMidScan(tally);
}

// Where the tool has no terminal, the index command leads a group of its
// own, which a kill of the tool's group does not reach: it goes on and
// writes its line at the offset its output had got to. Had the next run
// begun meanwhile, that line would land in the next run's output (after a
// stretch of zeros) as bytes after a question nobody had answered yet.
// The stand-in's late line comes from a process that leaves every group, so
// that this holds with a terminal too.
TEST_F(CrashSafety, KillDuringTheIndexCommandEndsTheRunOnlyWhenTheCommandHasEnded) {
  const std::string late = "index written late";
  const std::string log = installation.dir().path("ramsg.log");
  installation.dir().write("bin/ramsg", "#!/bin/sh\n"
                                        "echo \"$*\" >> '" + log + "'\n"
                                        "setsid sh -c 'sleep 0.3; echo " + late + "' &\n"
                                        "sleep 0.2\n");
  ASSERT_EQ(::chmod(installation.dir().path("bin/ramsg").c_str(), 0755), 0);
  const FaultHeaderFile file = crashHeaderFile(kLayouts[1]);
  Tally tally;
  killOnce(file, SIGKILL, [&] { return installation.dir().exists("ramsg.log"); }, tally);
  EXPECT_EQ(tally.kills, 1) << "the tool ended before its command had begun";
  const std::string output = installation.dir().read("out.txt");
  EXPECT_NE(output.find(late), std::string::npos) << "the run was over before its command";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(installation.dir().read("out.txt"), output) << "written to after the run was over";
}

TEST_F(CrashSafety, TerminateAtRandomPointsEndsByTheSignalAndKeepsEveryConfirmedUndelete) {
  const Tally tally = killRepeatedly(SIGTERM, 20);
  report("SIGTERM", tally);
  expectMostKillsMidScan(tally);
}

}  // namespace
}  // namespace talvik::test
