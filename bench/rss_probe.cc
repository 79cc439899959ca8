// rss_probe PROGRAM ARGS...: runs PROGRAM with this process's standard
// streams and environment and writes its exit status and peak resident set
// in KiB to descriptor 3. A child's peak counts the memory it inherited
// before exec, so the probe itself stays static and small.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ::fcntl(3, F_SETFD, FD_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid < 0) return 3;
  if (pid == 0) {
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return 4;
  ::dprintf(3, "%d %ld\n", status, usage.ru_maxrss);
  return 0;
}
