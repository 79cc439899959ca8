#include "tests/support/shell_jobs.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "demo/board.h"
#include "tests/support/processes.h"

namespace talvik::test {
namespace {

std::string realPath(const std::string& path) {
  char real[PATH_MAX];
  // An unresolvable path comes back unchanged, so the /proc link of a child that has just gone
  // simply does not match the tool.
  return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

}  // namespace

std::string bashPath() {
  for (const char* path : {"/bin/bash", "/usr/bin/bash"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

PtyOptions interactiveShell(PtyOptions options, const std::string& prompt) {
  // Without notify: bash would tell of a job's change from its SIGCHLD
  // handler, which allocates, and a stop right on top of a continue has been
  // seen to abort bash itself there. Asked with jobs, it tells from its loop.
  options.argv = {bashPath(), "--norc", "--noprofile", "+o", "notify", "-i"};
  options.env.push_back("PS1=" + prompt + " ");
  return options;
}

pid_t toolChildOf(pid_t parent) {
  const std::string tool = realPath(TALVIK_BINARY);
  pid_t found = -1;
  eventually([&] {
    for (pid_t child : childrenOf(parent)) {
      // A forked child shows the shell's program until its exec, so the search repeats until the
      // link leads to the tool.
      if (realPath("/proc/" + std::to_string(child) + "/exe") == tool) found = child;
    }
    return found > 0;
  });
  return found;
}

PtyOptions asForegroundJob(PtyOptions options, const std::string& pidFile) {
  // The child enters its own group and then takes the terminal; as a background group it would be
  // stopped by SIGTTOU, hence the signal is ignored until that is done. It is set back before exec
  // because an ignored signal stays ignored in the new program. The parent passes on the exit
  // status.
  const char* launcher =
      "use POSIX qw(setpgid tcsetpgrp);"
      "$SIG{TTOU} = 'IGNORE';"
      "my $pid = fork();"
      "if ($pid == 0) { setpgid(0, 0); tcsetpgrp(0, $$); $SIG{TTOU} = 'DEFAULT'; exec @ARGV; }"
      "open(my $f, '>', $ENV{JOB_PID_FILE}); print $f $pid; close($f);"
      "waitpid($pid, 0); exit($? >> 8);";
  options.argv.insert(options.argv.begin(), {"/usr/bin/perl", "-e", launcher});
  options.env.push_back("JOB_PID_FILE=" + pidFile);
  return options;
}

pid_t jobPid(PtySession& s, const std::string& pidFile) {
  const auto written = [&pidFile](PtySession&) { return !demo::readFile(pidFile).empty(); };
  if (!s.waitFor(written, std::chrono::seconds(10))) return -1;
  return std::atoi(demo::readFile(pidFile).c_str());
}

}  // namespace talvik::test
