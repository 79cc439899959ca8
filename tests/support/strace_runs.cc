/*
 * Puts strace in front of the tool on a pty and hands back what the tool wrote to its output file.
 * A fault test goes in order: readAndStatxLog records an undisturbed run, statxNumber turns a
 * chosen log line into its place among the statx calls, and rerunWithStatxFailing has strace fail
 * the call of that number. Both runs answer y, so that the number can carry over.
 */
#include "tests/support/strace_runs.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "demo/board.h"

namespace talvik::test {
namespace {

constexpr char kStrace[] = "/usr/bin/strace";

}  // namespace

bool straceWorks() {
  if (::access(kStrace, X_OK) != 0) return false;
  // An executable strace can still be denied ptrace, as in some containers, so a real trace of
  // /bin/true decides.
  return std::system("/usr/bin/strace -o /dev/null /bin/true >/dev/null 2>&1") == 0;
}

const std::regex& anyReport() {
  static const std::regex report(
      "[A-Za-z/ ]+ in module TALVIK   at address [0-9A-F]{4}:[0-9A-F]{4}");
  return report;
}

PtyOptions underStrace(PtyOptions options, const std::vector<std::string>& straceArguments) {
  std::vector<std::string> argv = {kStrace};
  argv.insert(argv.end(), straceArguments.begin(), straceArguments.end());
  options.argv.insert(options.argv.begin(), argv.begin(), argv.end());
  options.env = tracedEnvironment(std::move(options.env));
  return options;
}

std::vector<std::string> tracedEnvironment(std::vector<std::string> env) {
  std::string asan = "ASAN_OPTIONS=detect_leaks=0";
  for (const std::string& entry : env) {
    // The sanitizer lets a later option win, so appending beats an earlier detect_leaks=1 and
    // keeps the entry's other options.
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) asan = entry + ":detect_leaks=0";
  }
  return withEntry(std::move(env), "ASAN_OPTIONS", asan);
}

PtyOptions answeringIntoFile(Installation& inst, const std::string& answers) {
  PtyOptions options = inst.toolOptionsAnswering(answers);
  options.stdoutToPty = false;
  options.stdoutFile = inst.dir().path("output");
  return options;
}

std::string runAnswering(Installation& inst, const std::string& answers,
                         const std::vector<std::string>& straceArguments) {
  PtySession s(underStrace(answeringIntoFile(inst, answers), straceArguments));
  EXPECT_EQ(s.waitExit(std::chrono::seconds(30)), 0);
  return demo::readFile(inst.dir().path("output"));
}

int statxNumber(const std::string& log, const std::string& name, int occurrence,
                bool afterAnswer) {
  std::istringstream in(log);
  int statx = 0;
  bool answered = false;
  for (std::string line; std::getline(in, line);) {
    const bool isStatx = line.find("statx(") != std::string::npos;
    // Calls on other names count too, since the injection's when= counts every statx. With statx
    // a, statx b, the answer, statx b in the log, the first b gives 2, or 3 with afterAnswer.
    if (isStatx) ++statx;
    if (line.find("read(0, \"y\"") != std::string::npos) answered = true;
    if ((answered || !afterAnswer) && isStatx && line.find(name) != std::string::npos &&
        --occurrence == 0) {
      return statx;
    }
  }
  return 0;
}

std::string readAndStatxLog(Installation& inst) {
  const std::string log = inst.dir().path("calls.log");
  runAnswering(inst, "y", {"-qq", "-o", log, "-e", "trace=read,statx"});
  return demo::readFile(log);
}

std::string rerunWithStatxFailing(Installation& inst, const std::string& before, int call) {
  // The earlier run may have changed the header, and another starting state could shift the call
  // numbers.
  inst.writeHeaderBytes(before);
  std::filesystem::remove(inst.dir().path("ramsg.log"));
  return runAnswering(inst, "y", {"-qq", "-o", "/dev/null", "-e", "trace=statx", "-e",
                                  "inject=statx:error=EIO:when=" + std::to_string(call)});
}

}  // namespace talvik::test
