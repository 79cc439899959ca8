// A screen is built whole and reaches its output in one write before the
// tool waits: counted with strace per question screen, on a terminal, a
// plain terminal and in a file; and what was shown before the question
// stays shown through a kill and ahead of a failure report. The terminal's
// terminfo entry is read once.
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/process_state.h"
#include "tests/support/pty_session.h"
#include "tests/support/refused_undelete.h"
#include "tests/support/reports.h"
#include "tests/support/screens.h"
#include "tests/support/strace_runs.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

constexpr char kStrace[] = "/usr/bin/strace";

// `options` run under strace, which logs the system calls `calls` to `log`.
PtyOptions traced(PtyOptions options, const std::string& log, const std::string& calls) {
  options.argv.insert(options.argv.begin(), {kStrace, "-o", log, "-qq", "-e", "signal=none", "-e",
                                             "trace=" + calls, "-s", "100000"});
  // A sanitizer build's leak check needs ptrace, which strace holds.
  std::string asan = "ASAN_OPTIONS=detect_leaks=0";
  for (const std::string& entry : options.env) {
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) asan = entry + ":detect_leaks=0";
  }
  options.env = withEntry(options.env, "ASAN_OPTIONS", asan);
  return options;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// The writes to standard output of each question screen: the stretch of
// writes between two reads that holds a whole header screen.
std::vector<int> writesPerQuestionScreen(const std::string& log) {
  std::vector<int> counts;
  int writes = 0;
  bool from = false;
  bool question = false;
  auto endStretch = [&] {
    if (from && question) counts.push_back(writes);
    writes = 0;
    from = question = false;
  };
  for (const std::string& line : lines(log)) {
    if (line.rfind("read(", 0) == 0) {
      endStretch();
    } else if (line.rfind("write(1,", 0) == 0) {
      ++writes;
      from = from || line.find(" From : ") != std::string::npos;
      question = question || line.find("  Undelete ?") != std::string::npos;
    }
  }
  endStretch();
  return counts;
}

enum class Output { kTerminal, kPlainTerminal, kFile };
enum class Input { kTerminal, kFile, kPipe };

struct Route {
  const char* name;
  Output output;
  Input input;
};

// The tool of `inst` with its output and input as `route` says; answers
// from a file are `answers`.
PtyOptions optionsFor(Installation& inst, const Route& route, const std::string& answers) {
  PtyOptions options = route.output == Output::kFile ? inst.toolOptionsWritingTo("out.txt")
                                                     : inst.toolOptions();
  if (route.output == Output::kPlainTerminal) {
    options.env = withEntry(options.env, "TERM", "TERM=dumb");
  }
  if (route.input == Input::kFile) {
    inst.dir().write("answers", answers);
    options.stdinFromPty = false;
    options.stdinFile = inst.dir().path("answers");
  }
  return options;
}

// Everything the tool has shown so far.
std::string shown(Installation& inst, const PtySession& s, const Route& route) {
  if (route.output != Output::kFile) return s.rawOutput();
  return inst.dir().exists("out.txt") ? inst.dir().read("out.txt") : std::string();
}

TEST(ScreenWrites, AQuestionScreenTakesAtMostTwoWrites) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  const Route routes[] = {
      {"terminal", Output::kTerminal, Input::kTerminal},
      {"plain terminal", Output::kPlainTerminal, Input::kTerminal},
      {"output to a file", Output::kFile, Input::kTerminal},
      {"answers from a file", Output::kTerminal, Input::kFile},
  };
  constexpr int kQuestions = 3;
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    Installation inst;
    inst.writeHeaders({kDeletedHeader, kDeletedHeader, kDeletedHeader});
    const std::string log = inst.dir().path("strace.log");
    PtySession s(traced(optionsFor(inst, route, "nnn"), log, "read,write"));
    if (route.input == Input::kTerminal) {
      // One answer at a time, each once its question stands.
      for (std::size_t asked = 1; asked <= kQuestions; ++asked) {
        ASSERT_TRUE(s.waitFor([&](PtySession& p) {
          return occurrences(shown(inst, p, route), "Undelete ?") >= asked;
        })) << shown(inst, s, route);
        s.send("n");
      }
    }
    ASSERT_EQ(s.waitExit(10s), 0) << shown(inst, s, route);
    const std::vector<int> counts = writesPerQuestionScreen(demo::readFile(log));
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(kQuestions)) << demo::readFile(log);
    for (int writes : counts) EXPECT_LE(writes, 2) << demo::readFile(log);
  }
}

TEST(ScreenWrites, TheTerminfoEntryIsReadOnce) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  for (const char* term : {"xterm-256color", "dumb"}) {
    SCOPED_TRACE(term);
    Installation inst;
    inst.writeHeaders({kDeletedHeader});
    const std::string log = inst.dir().path("strace.log");
    PtyOptions options = inst.toolOptions();
    options.env = withEntry(options.env, "TERM", std::string("TERM=") + term);
    PtySession s(traced(options, log, "open,openat"));
    ASSERT_TRUE(s.waitForText("Undelete ?")) << s.screenText();
    s.send("n");
    ASSERT_EQ(s.waitExit(10s), 0);
    int reads = 0;
    for (const std::string& line : lines(demo::readFile(log))) {
      const bool entry = line.find("terminfo/") != std::string::npos;
      if (entry && line.find(") = -1") == std::string::npos) ++reads;
    }
    EXPECT_EQ(reads, 1) << demo::readFile(log);
  }
}


// The header screen as redirected output writes it.
std::string headerLines(const demo::HeaderFields& header) {
  std::vector<std::string> rows = headerRows(header);
  rows[7] += ' ';  // the area number's trailing blank
  std::string bytes;
  for (const std::string& row : rows) bytes += row + "\r\n";
  return bytes;
}

TEST(ScreenWrites, AKillAtTheQuestionLeavesTheWholeScreenShown) {
  const Route routes[] = {
      {"terminal", Output::kTerminal, Input::kTerminal},
      {"output to a file, keys from the terminal", Output::kFile, Input::kTerminal},
      {"output to a file, keys from a pipe", Output::kFile, Input::kPipe},
  };
  for (const Route& route : routes) {
    for (int signalNumber : {SIGTERM, SIGKILL}) {
      SCOPED_TRACE(std::string(route.name) + ", " + strsignal(signalNumber));
      Installation inst;
      inst.writeHeaders({kLiveHeader, kDeletedHeader});
      PtyOptions options = optionsFor(inst, route, "");
      int keys[2] = {-1, -1};
      if (route.input == Input::kPipe) {
        ASSERT_EQ(::pipe(keys), 0);
        options.stdinFd = keys[0];
      }
      PtySession s(options);
      // Killed as soon as it waits for the key, before anything is looked at.
      const bool waiting = s.waitFor([](PtySession& p) { return waitsForAKey(p.pid()); });
      if (keys[0] >= 0) ::close(keys[0]);
      ASSERT_TRUE(waiting) << shown(inst, s, route);
      ::kill(s.pid(), signalNumber);
      EXPECT_EQ(s.waitExit(), 128 + signalNumber);
      if (keys[1] >= 0) ::close(keys[1]);
      if (route.output == Output::kFile) {
        EXPECT_EQ(shown(inst, s, route), headerLines(kDeletedHeader));
      } else {
        EXPECT_EQ(s.screenText(), screen(headerRows(kDeletedHeader)));
      }
    }
  }
}

TEST(ScreenWrites, AFailureReportFollowsTheWholeScreenInTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  // The undelete's open fails after the question.
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader});
  ASSERT_TRUE(refuseTheUndelete(inst));

  PtySession s(asNobody(inst.toolOptionsWritingTo("out.txt"), inst));
  ASSERT_TRUE(s.waitFor([](PtySession& p) { return waitsForAKey(p.pid()); }));
  s.send("y");
  ASSERT_EQ(s.waitExit(), 0);
  const std::string bytes = inst.dir().read("out.txt");
  const std::string screenBytes = headerLines(kDeletedHeader);
  ASSERT_EQ(bytes.substr(0, screenBytes.size()), screenBytes) << testing::PrintToString(bytes);
  EXPECT_TRUE(std::regex_match(bytes.substr(screenBytes.size()),
                               std::regex("\r\nPath/File access error in module TALVIK   at "
                                          "address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << testing::PrintToString(bytes);
}

}  // namespace
}  // namespace talvik::test
