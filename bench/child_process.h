// Runs a program to its end with given standard streams, directory and
// environment, and reports how it ended.
#pragma once

#include <string>
#include <vector>

namespace talvik::bench {

struct ChildLaunch {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string cwd;
  int stdinFd = -1;
  int stdoutFd = -1;
  int fd3 = -1;  ///< passed on as descriptor 3 when set
};

struct ChildResult {
  int status = 0;      ///< as from wait
  long maxRssKib = 0;  ///< includes what the child inherited before exec
};

/// Starts the child and waits for it; throws when it cannot be started.
ChildResult runChild(const ChildLaunch& launch);

/// True when the child exited normally with status 0.
bool exitedCleanly(const ChildResult& result);

}  // namespace talvik::bench
