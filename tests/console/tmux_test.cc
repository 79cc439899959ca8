// The demo inside tmux: a real terminal multiplexer, with its own terminal
// emulation, its own terminal type and its own key strings. The keys are
// typed from outside with send-keys and the screen is read back through
// tmux's view of the pane, so nothing of the test harness's emulator is in
// the loop.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/path_search.h"
#include "tests/support/processes.h"
#include "tests/support/program_run.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"
#include "message_header.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Ran {
  int status = -1;  ///< exit status, -1 when it could not run or did not exit
  std::string output;  ///< standard output, then standard error
};

// Runs argv[0] (a path) with exactly `env`, collecting what it prints. A
// tmux server started here lets go of the pipes when it detaches; the
// deadline only guards against one that does not.
Ran runTmux(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ProgramRun run;
  run.argv = argv;
  run.env = env;
  run.outputTimeout = 10s;
  const ProgramResult result = runProgram(run);
  return {result.exitStatus, result.out + result.err};
}

// A tmux server of its own (a private socket, no configuration file), killed
// with everything in it when the object goes away.
class TmuxServer {
 public:
  TmuxServer(std::string tmux, std::vector<std::string> env)
      : tmux_(std::move(tmux)), env_(std::move(env)) {
    static std::atomic<int> counter{0};
    socket_ = "talvik-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }
  ~TmuxServer() { run({"kill-server"}); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  Ran run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{tmux_, "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runTmux(argv, env_);
  }

  /// The pane's screen, one line per row with trailing blanks dropped.
  std::string capture(bool withColours = false) const {
    std::vector<std::string> args{"capture-pane", "-p", "-t", kTarget};
    if (withColours) args.emplace_back("-e");
    return run(args).output;
  }

  std::string display(const std::string& format) const {
    std::string text = run({"display-message", "-p", "-t", kTarget, format}).output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  void sendKeys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args{"send-keys", "-t", kTarget};
    args.insert(args.end(), keys.begin(), keys.end());
    const Ran ran = run(args);
    EXPECT_EQ(ran.status, 0) << ran.output;
  }

  /// Captures until the screen is `expected` or the timeout passes; the last capture.
  std::string waitForScreen(const std::string& expected,
                            std::chrono::milliseconds timeout = 10s) const {
    const auto deadline = Clock::now() + timeout;
    std::string screen = capture();
    while (screen != expected && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      screen = capture();
    }
    return screen;
  }

  static constexpr const char* kTarget = "demo";

 private:
  std::string tmux_;
  std::vector<std::string> env_;
  std::string socket_;
};

// capture-pane's form of a 25-row screen whose first rows are `rows`.
std::string paneScreen(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t row = 0; row < 25; ++row) {
    if (row < rows.size()) text += rows[row];
    text += '\n';
  }
  return text;
}

std::string headerScreen(const demo::HeaderFields& header) {
  return paneScreen(headerRows(header));
}

// The header file with the deleted bit of the given records (from 0) cleared.
std::string undeleted(std::string bytes, const std::vector<std::size_t>& records) {
  for (std::size_t record : records) {
    char& attribute = bytes[record * kHeaderSize + header_offset::Attribute];
    attribute = static_cast<char>(attribute & ~1);
  }
  return bytes;
}

bool waitForFile(const TempDir& dir, const std::string& name, std::chrono::milliseconds timeout) {
  return eventually([&] { return dir.exists(name); }, timeout);
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(Tmux, DemoAnsweredThroughTmuxHandsThePaneBack) {
  const std::string tmux = findOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";

  TempDir demo;
  const Ran made = runTmux({TALVIK_MAKE_DEMO, demo.path()}, {});
  ASSERT_EQ(made.status, 0) << made.output;
  demo.makeDirectory("bin");
  demo::writeStandInUtility(demo.path("bin/ramsg"), demo.path("ramsg.log"));
  const std::string headerFile = "c/ra/msgbase/msghdr.bbs";
  const std::string original = demo.read(headerFile);

  std::vector<std::string> env = installationEnvironment(demo.path());
  env.push_back("SHELL=/bin/sh");
  env.push_back("TMUX_TMPDIR=" + demo.path());  // the socket goes away with the directory
  TmuxServer server(tmux, env);

  // The pane's shell notes the modes before and after the tool and then
  // keeps the pane open for the checks; "after" appears only when complete.
  const std::string command = "stty -g > before; '" + std::string(TALVIK_BINARY) +
                              "'; echo $? > status; stty -g > modes; mv modes after; exec sleep 30";
  const Ran started = server.run({"new-session", "-d", "-s", TmuxServer::kTarget, "-x", "80", "-y",
                                  "25", "-c", demo.path(), command});
  ASSERT_EQ(started.status, 0) << started.output;

  const std::string bert = headerScreen({.from = "Bert Caller", .to = "Anna Sysop",
                                         .date = "12-02-26", .time = "21:40",
                                         .subject = "Door game keeps hanging up", .area = 3});
  ASSERT_EQ(server.waitForScreen(bert), bert);
  // tmux's own account of the pane while the question stands.
  EXPECT_EQ(server.display("#{cursor_flag} #{wrap_flag} #{scroll_region_upper} "
                           "#{scroll_region_lower} #{cursor_x} #{cursor_y}"),
            "0 0 0 23 0 10");
  // Light grey on black from the first cell on, and no change of pen after it.
  const std::string coloured = server.capture(true);
  EXPECT_EQ(coloured.rfind("\033[37m\033[40m\n", 0), 0u) << coloured;
  EXPECT_EQ(coloured.find('\033', 1 + coloured.find("\033[40m")), std::string::npos) << coloured;

  // None of these answers; the Escape needs its pause to be told from Alt+Y.
  server.sendKeys({"Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "IC", "DC", "F1",
                   "F10", "C-c", "Enter", "x", "Escape"});
  const auto quietUntil = Clock::now() + 400ms;
  while (Clock::now() < quietUntil) {
    ASSERT_EQ(server.capture(), bert);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(demo.read(headerFile), original);

  server.sendKeys({"y"});
  const std::string dirk = headerScreen({.from = "Dirk Modem", .to = "Carla Point",
                                         .date = "12-04-26", .time = "23:59",
                                         .subject = "Re: Fidonet nodelist for December",
                                         .area = 12});
  ASSERT_EQ(server.waitForScreen(dirk), dirk);
  EXPECT_EQ(demo.read(headerFile), undeleted(original, {1}));

  server.sendKeys({"n"});
  const std::string frank = headerScreen({.from = "Frank Baud", .to = "All", .date = "12-06-26",
                                          .time = "02:17",
                                          .subject = "Looking for a 14k4 modem init string",
                                          .area = 5});
  ASSERT_EQ(server.waitForScreen(frank), frank);
  EXPECT_EQ(demo.read(headerFile), undeleted(original, {1}));

  server.sendKeys({"Y"});
  std::vector<std::string> summaryRows = {"", " Finished", "", " Undeleted  2  File(s)", ""};
  summaryRows.insert(summaryRows.end(), closingRows().begin(), closingRows().end());
  const std::string summary = paneScreen(summaryRows);
  ASSERT_EQ(server.waitForScreen(summary), summary);
  ASSERT_TRUE(waitForFile(demo, "after", 10s)) << server.capture();

  EXPECT_EQ(demo.read("status"), "0\n");
  EXPECT_EQ(demo.read(headerFile), undeleted(original, {1, 5}));
  EXPECT_EQ(demo.read("ramsg.log"), "index\n");
  // The screen stays as the tool left it, under the shell.
  EXPECT_EQ(server.capture(), summary);
  EXPECT_EQ(server.display("#{cursor_flag} #{alternate_on} #{wrap_flag} #{scroll_region_upper} "
                           "#{scroll_region_lower} #{cursor_x} #{cursor_y}"),
            "1 0 1 0 24 0 12");
  const std::string before = demo.read("before");
  EXPECT_FALSE(firstLine(before).empty());
  EXPECT_EQ(demo.read("after"), before);
}

}  // namespace
}  // namespace talvik::test
