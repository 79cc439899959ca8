/* bench_timer: times a program against its floor, both started from here
 * with posix_spawn, in turn (A B A B ...), and prints one figure: the
 * median of each side, the median of the ratios pair by pair, and each
 * one's spread (lowest and highest). Static and small, since a child's
 * peak resident set counts the pages of the process that spawned it.
 *
 *   bench_timer [options] LABEL -- PROGRAM ARGS... --vs FLOOR ARGS...
 *
 *   -n RUNS           counted pairs (default 21), after -w WARMUP (default 2)
 *   --per COUNT       times divided by COUNT (per record, per undelete)
 *   --unit us|ms      unit of the times shown (default ms)
 *   --target RATIO    the ratio the figure is held to
 *   --stdin FILE      standard input, opened anew for every run
 *   --reset FILE TEMPLATE  before every run (untimed), FILE becomes a
 *                     durable copy of TEMPLATE
 *   --pty             time to the first byte the program writes to a
 *                     pseudo-terminal that is its standard streams; the
 *                     program is then hung up on
 *   --rss             the peak resident set (wait4), not the time
 *   --most VALUE      the program's median is held to VALUE (in the unit shown)
 *
 * Standard output and error of a run that is not on a pty go to
 * /dev/null. Every run must exit with status 0 (a pty run: write a byte);
 * any other ends the timer with status 1. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxRuns = 1000 };

struct Options {
  int runs;
  int warmup;
  double per;
  double unitScale;
  const char* unitName;
  double target;
  double most;
  const char* stdinPath;
  const char* resetFile;
  const char* resetTemplate;
  int pty;
  int rss;
  const char* label;
  char** sides[2];
};

static void fail(const char* what) {
  fprintf(stderr, "bench_timer: %s%s%s\n", what, errno ? ": " : "", errno ? strerror(errno) : "");
  exit(1);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* FILE as a durable copy of TEMPLATE. */
static void resetFile(const char* file, const char* template) {
  static char block[1 << 16];
  int in = open(template, O_RDONLY | O_CLOEXEC);
  int out = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) fail("cannot reset the file");
  for (;;) {
    ssize_t got = read(in, block, sizeof block);
    if (got < 0) fail("cannot read the template");
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t n = write(out, block + done, (size_t)(got - done));
      if (n <= 0) fail("cannot write the file");
      done += n;
    }
  }
  if (fsync(out) != 0) fail("cannot sync the file");
  close(in);
  close(out);
}

struct Run {
  double seconds;
  long rssKib;
};

static pid_t reap(pid_t pid, int* status, struct rusage* usage) {
  pid_t got;
  do {
    got = wait4(pid, status, 0, usage);
  } while (got < 0 && errno == EINTR);
  return got;
}

static struct Run runOnce(const struct Options* o, char** argv) {
  if (o->resetFile) resetFile(o->resetFile, o->resetTemplate);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  int master = -1;
  if (o->pty) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail("no pseudo-terminal");
    struct winsize size = {25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    /* In a session of its own, the terminal its controlling one. */
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, ptsname(master), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, o->stdinPath ? o->stdinPath : "/dev/null",
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  struct Run run = {0, 0};
  pid_t pid;
  const double start = now();
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
  if (error != 0) {
    errno = error;
    fail(argv[0]);
  }
  int status = 0;
  struct rusage usage;
  if (o->pty) {
    struct pollfd wanted = {master, POLLIN, 0};
    char byte;
    int ready;
    do {
      ready = poll(&wanted, 1, 10000);
    } while (ready < 0 && errno == EINTR);
    const ssize_t got = ready == 1 ? read(master, &byte, 1) : -1;
    run.seconds = now() - start;
    close(master); /* the hang-up ends it */
    if (reap(pid, &status, &usage) != pid) fail("cannot wait");
    if (got != 1) {
      fprintf(stderr, "bench_timer: %s wrote nothing to its terminal\n", argv[0]);
      exit(1);
    }
  } else {
    if (reap(pid, &status, &usage) != pid) fail("cannot wait");
    run.seconds = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "bench_timer: %s ended with status %#x\n", argv[0], status);
      exit(1);
    }
  }
  run.rssKib = usage.ru_maxrss;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return run;
}

static int byValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

struct Spread {
  double median, lowest, highest;
};

static struct Spread spreadOf(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, byValue);
  struct Spread s;
  s.median = count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
  s.lowest = values[0];
  s.highest = values[count - 1];
  return s;
}

static void usage(void) {
  fputs("usage: bench_timer [-n RUNS] [-w WARMUP] [--per COUNT] [--unit us|ms] [--target R]\n"
        "                   [--most VALUE] [--stdin FILE] [--reset FILE TEMPLATE] [--pty] [--rss]\n"
        "                   LABEL -- PROGRAM ARGS... --vs FLOOR ARGS...\n",
        stderr);
  exit(2);
}

static struct Options parse(int argc, char** argv) {
  struct Options o = {21, 2, 1, 1e3, "ms", 0, 0, NULL, NULL, NULL, 0, 0, NULL, {NULL, NULL}};
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    const char* a = argv[i];
    const int more = argc - i - 1;
    if (strcmp(a, "-n") == 0 && more >= 1) {
      o.runs = atoi(argv[++i]);
    } else if (strcmp(a, "-w") == 0 && more >= 1) {
      o.warmup = atoi(argv[++i]);
    } else if (strcmp(a, "--per") == 0 && more >= 1) {
      o.per = atof(argv[++i]);
    } else if (strcmp(a, "--unit") == 0 && more >= 1) {
      o.unitName = argv[++i];
      o.unitScale = strcmp(o.unitName, "us") == 0 ? 1e6 : 1e3;
      if (strcmp(o.unitName, "us") == 0) o.unitName = "\xC2\xB5s";
    } else if (strcmp(a, "--target") == 0 && more >= 1) {
      o.target = atof(argv[++i]);
    } else if (strcmp(a, "--most") == 0 && more >= 1) {
      o.most = atof(argv[++i]);
    } else if (strcmp(a, "--stdin") == 0 && more >= 1) {
      o.stdinPath = argv[++i];
    } else if (strcmp(a, "--reset") == 0 && more >= 2) {
      o.resetFile = argv[++i];
      o.resetTemplate = argv[++i];
    } else if (strcmp(a, "--pty") == 0) {
      o.pty = 1;
    } else if (strcmp(a, "--rss") == 0) {
      o.rss = 1;
    } else if (a[0] != '-' && o.label == NULL) {
      o.label = a;
    } else {
      usage();
    }
  }
  if (i == argc || o.label == NULL || o.runs < 1 || o.runs > kMaxRuns || o.per <= 0) usage();
  o.sides[0] = argv + i + 1;
  for (int j = i + 1; j < argc; ++j) {
    if (strcmp(argv[j], "--vs") == 0) {
      argv[j] = NULL;
      o.sides[1] = argv + j + 1;
    }
  }
  if (o.sides[0][0] == NULL || o.sides[1] == NULL || o.sides[1][0] == NULL) usage();
  return o;
}

int main(int argc, char** argv) {
  struct Options o = parse(argc, argv);
  /* A hung-up child must not take this process with it. */
  signal(SIGPIPE, SIG_IGN);
  static double values[2][kMaxRuns], ratios[kMaxRuns];
  for (int n = -o.warmup; n < o.runs; ++n) {
    /* The order within a pair alternates, so that neither side always
     * runs just after the other. */
    struct Run runs[2];
    const int first = n & 1;
    runs[first] = runOnce(&o, o.sides[first]);
    runs[!first] = runOnce(&o, o.sides[!first]);
    if (n < 0) continue;
    for (int side = 0; side < 2; ++side) {
      values[side][n] = o.rss ? (double)runs[side].rssKib : runs[side].seconds / o.per * o.unitScale;
    }
    ratios[n] = values[0][n] / values[1][n];
  }
  const struct Spread a = spreadOf(values[0], o.runs);
  const struct Spread b = spreadOf(values[1], o.runs);
  const struct Spread r = spreadOf(ratios, o.runs);
  const char* unit = o.rss ? "KiB" : o.unitName;
  const int digits = o.rss ? 0 : 3;
  printf("%-40s %10.*f %s [%.*f-%.*f]  floor %10.*f %s [%.*f-%.*f]  ratio %6.2f [%.2f-%.2f]",
         o.label, digits, a.median, unit, digits, a.lowest, digits, a.highest, digits, b.median,
         unit, digits, b.lowest, digits, b.highest, r.median, r.lowest, r.highest);
  if (o.target > 0) printf("  target <= %.2g: %s", o.target, r.median <= o.target ? "met" : "MISSED");
  if (o.most > 0) printf("  target <= %.0f %s: %s", o.most, unit, a.median <= o.most ? "met" : "MISSED");
  printf("\n");
  return 0;
}
