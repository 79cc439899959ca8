// Runs a program to its end with a given environment and directory, its
// standard input from a file, and collects what it wrote.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/lines.h"  // linesOf, for what a run wrote

namespace talvik::test {

struct ProgramRun {
  std::vector<std::string> argv;  ///< argv[0] is the program's path (no PATH search)
  std::vector<std::string> env;   ///< the whole environment
  std::string cwd;                ///< empty: the caller's
  std::string stdinFile = "/dev/null";
  /// How long its output is read at the most; 0: until the program and
  /// whatever it left running close both pipes. A tmux server started by
  /// the program lets go of them only when it detaches.
  std::chrono::milliseconds outputTimeout{0};
};

struct ProgramResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  ///< -1 when it did not exit normally
};

ProgramResult runProgram(const ProgramRun& run);

/// The last line a run wrote to standard output.
inline std::string lastLine(const ProgramResult& result) { return lastLineOf(result.out); }
inline ProgramResult runProgram(std::vector<std::string> argv, std::vector<std::string> env = {},
                                std::string cwd = {}, std::string stdinFile = "/dev/null") {
  return runProgram(
      ProgramRun{std::move(argv), std::move(env), std::move(cwd), std::move(stdinFile), {}});
}

/// `argv` run as the user nobody when the test runs as root (so that file
/// modes, not privilege, decide), else as it is.
std::vector<std::string> asUnprivileged(std::vector<std::string> argv);

}  // namespace talvik::test
