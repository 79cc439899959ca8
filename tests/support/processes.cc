/*
 * Reads process facts from the text files in /proc. State and parent both come from the part of
 * stat after the command name, and an empty result there stands for a process that cannot be read.
 * The list of children is built by looking at one process after another, so it is no single
 * snapshot.
 */
#include "tests/support/processes.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace talvik::test {
namespace {

// The fields of /proc/PID/stat after the command name, which may itself
// hold blanks and parentheses.
std::string statAfterName(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << file.rdbuf();
  const std::string stat = text.str();
  const std::size_t close = stat.rfind(')');
  // Skips the parenthesis and the blank after it: "7 (a) b) S 1" gives "S 1".
  return close == std::string::npos || close + 2 >= stat.size() ? std::string()
                                                                 : stat.substr(close + 2);
}

}  // namespace

char processState(pid_t pid) {
  const std::string fields = statAfterName(pid);
  return fields.empty() ? '?' : fields[0];
}

bool processEnded(pid_t pid) {
  const char state = processState(pid);
  return state == '?' || state == 'Z' || state == 'X';
}

std::optional<PendingCall> pendingCall(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  PendingCall call;
  // "running", "-1 ..." (in none) or the number, then each argument in hex.
  if (!(file >> call.number) || call.number < 0) return std::nullopt;
  // The kernel prints the stack pointer and program counter after the six arguments, also in hex,
  // so they end up last in the vector.
  for (std::string argument; file >> argument && argument.rfind("0x", 0) == 0;) {
    call.arguments.push_back(std::strtoull(argument.c_str(), nullptr, 16));
  }
  return call;
}

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only names made wholly of digits are processes; "self" and "meminfo" are passed over.
    if (end == entry->d_name || *end != '\0') continue;
    std::istringstream fields(statAfterName(static_cast<pid_t>(pid)));
    char state = 0;
    long parentPid = 0;
    // A process that vanished since readdir gives no fields, so the extraction fails and it is
    // left out.
    if (fields >> state >> parentPid && parentPid == parent) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return children;
}

}  // namespace talvik::test
