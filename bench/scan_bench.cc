// The benchmark. One command (bench/run) builds and runs it; every figure is
// set against a floor measured in the same run:
//  - a 65,535-record header file with no deleted header, scanned end to end
//    by the real program (redirected, no terminal), against the file read
//    once in 64 KiB blocks and against one pread per record, each as a
//    process of its own (the pread loop inside this one as well);
//  - the program's peak resident set;
//  - 10,000 deleted headers all answered y from a pipe, each undelete with
//    its data sync on close, against a bare loop of open, pwrite, fdatasync
//    and close per record on a file of the same size beside it;
//  - the write calls per question screen on a pseudo-terminal, under strace.
// bench/run adds the fuzz targets' rates.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bare_loop.h"
#include "bench/bench_installation.h"
#include "bench/child_process.h"
#include "bench/file_system.h"
#include "bench/question_writes.h"
#include "bench/summary_reporter.h"
#include "demo/installation.h"
#include "tests/support/temp_dir.h"
#include "tool/message_header.h"

namespace talvik::bench {
namespace {

constexpr std::size_t kScanRecords = 65535;
constexpr std::size_t kUndeletes = 10000;
constexpr std::size_t kQuestions = 4;
constexpr double kBlockRatioTarget = 3.0;
constexpr double kRecordRatioTarget = 1.0;
constexpr double kUndeleteRatioTarget = 1.2;
constexpr long kWritesTarget = 2;
constexpr long kRssTargetKib = 4096;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {
    if (fd_ < 0) throw std::runtime_error("cannot open a descriptor");
  }
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Setup {
  test::TempDir scratch;
  BenchInstallation scan{scratch.path() + "/scan", headerRecords(kScanRecords, 0)};
  std::string deletedBytes = headerRecords(kUndeletes, 1);
  BenchInstallation undelete{scratch.path() + "/undelete", deletedBytes};
  // The bare loop's file lies beside the program's, on the same medium.
  std::string bareUndeletePath = scratch.path() + "/undelete/c/ra/msgbase/BARE.BBS";
  BenchInstallation questions{scratch.path() + "/questions", headerRecords(kQuestions, 1)};
  Descriptor devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
};

ChildLaunch toolRun(const BenchInstallation& installation, int stdinFd, int stdoutFd) {
  ChildLaunch launch;
  launch.argv = {TALVIK_BINARY};
  launch.env = installation.environment();
  launch.cwd = installation.workDirectory();
  launch.stdinFd = stdinFd;
  launch.stdoutFd = stdoutFd;
  return launch;
}

ChildLaunch bareRun(std::vector<std::string> argv, const BenchInstallation& installation,
                    int stdinFd, int devNull) {
  ChildLaunch launch;
  launch.argv = std::move(argv);
  launch.cwd = installation.workDirectory();
  launch.stdinFd = stdinFd;
  launch.stdoutFd = devNull;
  return launch;
}

ChildLaunch bareRecordScan(const Setup& setup) {
  return bareRun({TALVIK_BARE_SCAN, setup.scan.headerPath(), std::to_string(kScanRecords),
                  std::to_string(kHeaderSize)},
                 setup.scan, setup.devNull.get(), setup.devNull.get());
}

ChildLaunch bareBlockScan(const Setup& setup) {
  return bareRun({TALVIK_BARE_BLOCK_SCAN, setup.scan.headerPath(),
                  std::to_string(kScanRecords * kHeaderSize)},
                 setup.scan, setup.devNull.get(), setup.devNull.get());
}

// A pipe holding one "y" per deleted header, its writing end closed.
std::unique_ptr<Descriptor> answers(std::size_t count) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  auto reading = std::make_unique<Descriptor>(ends[0]);
  Descriptor writing(ends[1]);
  const std::string yes(count, 'y');  // well within a pipe's capacity
  if (::write(writing.get(), yes.data(), yes.size()) != static_cast<ssize_t>(yes.size())) {
    throw std::runtime_error("cannot fill the pipe");
  }
  return reading;
}

bool allUndeleted(const std::string& path, const std::string& before) {
  const std::string after = demo::readFile(path);
  if (after.size() != before.size()) return false;
  for (std::size_t offset = 0; offset < after.size(); offset += kHeaderSize) {
    const std::size_t attribute = offset + header_offset::Attribute;
    if (after[attribute] != static_cast<char>(before[attribute] - 1)) return false;
  }
  return true;
}

// One untimed run that shows the program does the scan it is timed for; it
// also brings the header file into the page cache.
void checkScan(const Setup& setup) {
  const std::string outPath = setup.scratch.path() + "/scan.out";
  Descriptor out(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const ChildResult result = runChild(toolRun(setup.scan, setup.devNull.get(), out.get()));
  const std::string output = demo::readFile(outPath);
  if (!exitedCleanly(result) || output.find(" No messages undeleted") == std::string::npos) {
    throw std::runtime_error("the program did not scan the header file:\n" + output);
  }
  demo::readFile(setup.scan.headerPath());
}

void perRecordCounter(benchmark::State& state) {
  state.counters["per_record"] = benchmark::Counter(
      static_cast<double>(kScanRecords),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void scanByProcess(benchmark::State& state, const ChildLaunch& launch) {
  for (auto _ : state) {
    if (!exitedCleanly(runChild(launch))) state.SkipWithError("the scan failed");
  }
  perRecordCounter(state);
}

void scanWithBareLoop(benchmark::State& state, const Setup& setup) {
  const std::string path = setup.scan.headerPath();
  for (auto _ : state) {
    const std::int64_t got = readAllRecords(path.c_str(), kScanRecords, kHeaderSize);
    if (got != static_cast<std::int64_t>(kScanRecords * kHeaderSize))
      state.SkipWithError("short read");
  }
  perRecordCounter(state);
}

// Each run starts from the same durable file of deleted headers, so that
// every data sync pays for one record only; `launch` gets the answers pipe.
void undeleteAll(benchmark::State& state, const std::string& path, const std::string& before,
                 const std::function<ChildLaunch(int)>& launch) {
  for (auto _ : state) {
    state.PauseTiming();
    writeDurably(path, before);
    const std::unique_ptr<Descriptor> input = answers(kUndeletes);
    const ChildLaunch child = launch(input->get());
    state.ResumeTiming();
    const ChildResult result = runChild(child);
    state.PauseTiming();
    if (!exitedCleanly(result) || !allUndeleted(path, before)) {
      state.SkipWithError("not every header was undeleted");
    }
    state.ResumeTiming();
  }
  state.counters["per_undelete"] = benchmark::Counter(
      static_cast<double>(kUndeletes),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Timed in real milliseconds, shown as the aggregates of `repetitions`;
// how long each repetition runs is the caller's to set.
benchmark::internal::Benchmark* registerRepeated(const char* name,
                                                 std::function<void(benchmark::State&)> body,
                                                 int repetitions) {
  return benchmark::RegisterBenchmark(name, std::move(body))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(repetitions)
      ->DisplayAggregatesOnly();
}

void registerScans(const Setup& setup) {
  const auto scan = [](const char* name, std::function<void(benchmark::State&)> body) {
    registerRepeated(name, std::move(body), 9)->MinTime(0.3);
  };
  const ChildLaunch tool = toolRun(setup.scan, setup.devNull.get(), setup.devNull.get());
  const ChildLaunch records = bareRecordScan(setup);
  const ChildLaunch blocks = bareBlockScan(setup);
  scan("scan/talvik", [tool](benchmark::State& state) { scanByProcess(state, tool); });
  scan("scan/bare_records_process",
       [records](benchmark::State& state) { scanByProcess(state, records); });
  scan("scan/bare_blocks_process",
       [blocks](benchmark::State& state) { scanByProcess(state, blocks); });
  scan("scan/bare_records_in_process",
       [&setup](benchmark::State& state) { scanWithBareLoop(state, setup); });
}

void registerUndeletes(const Setup& setup) {
  const auto undelete = [](const char* name, std::function<void(benchmark::State&)> body) {
    registerRepeated(name, std::move(body), 5)->Iterations(1);
  };
  undelete("undelete/talvik", [&setup](benchmark::State& state) {
    undeleteAll(state, setup.undelete.headerPath(), setup.deletedBytes, [&setup](int answers) {
      return toolRun(setup.undelete, answers, setup.devNull.get());
    });
  });
  undelete("undelete/bare_process", [&setup](benchmark::State& state) {
    undeleteAll(state, setup.bareUndeletePath, setup.deletedBytes, [&setup](int answers) {
      return bareRun({TALVIK_BARE_UNDELETE, setup.bareUndeletePath, std::to_string(kUndeletes)},
                     setup.undelete, answers, setup.devNull.get());
    });
  });
}

// The largest peak of a few runs, each started from the small static probe:
// a child's peak counts the pages of the process it was forked from, and a
// spawned one (vfork) counts its parent's, so neither may be this benchmark.
long peakResidentKib(const ChildLaunch& program) {
  long peak = 0;
  for (int run = 0; run < 3; ++run) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    Descriptor reading(ends[0]);
    ChildResult probe;
    {
      Descriptor writing(ends[1]);
      ChildLaunch launch = program;
      launch.argv.insert(launch.argv.begin(), TALVIK_RSS_PROBE);
      launch.fd3 = writing.get();
      probe = runChild(launch);
    }
    char report[64] = {};
    const ssize_t n = ::read(reading.get(), report, sizeof report - 1);
    int status = -1;
    long kib = 0;
    if (!exitedCleanly(probe) || n <= 0 || std::sscanf(report, "%d %ld", &status, &kib) != 2 ||
        status != 0) {
      throw std::runtime_error("the resident set probe failed");
    }
    peak = std::max(peak, kib);
  }
  return peak;
}

struct Figures {
  long toolKib = 0;
  long bareKib = 0;
  QuestionWrites writes;
  std::string writesFailure;  ///< why the writes were not counted, if they were not
};

Figures measureOnce(const Setup& setup) {
  Figures figures;
  figures.toolKib = peakResidentKib(toolRun(setup.scan, setup.devNull.get(), setup.devNull.get()));
  figures.bareKib = peakResidentKib(bareBlockScan(setup));
  // strace may be refused (no ptrace in a container): the other figures stand.
  try {
    figures.writes = countQuestionWrites(setup.questions, kQuestions, TALVIK_STRACE,
                                         setup.scratch.path() + "/questions.trace");
  } catch (const std::exception& error) {
    figures.writesFailure = error.what();
  }
  return figures;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// A benchmark that failed has no median; its figures say so.
void printRatio(const char* label, std::optional<double> value, std::optional<double> floor,
                double target) {
  if (!value || !floor || *floor <= 0) {
    std::printf("  %-34s: NOT MEASURED (a run failed, see above)\n", label);
    return;
  }
  const double r = *value / *floor;
  std::printf("  %-34s: %6.3f  (target <= %.1f: %s)\n", label, r, target, verdict(r <= target));
}

void printMachine(const Setup& setup) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  const int available = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
  std::printf("machine        : %ld cores online, %d available to this run\n",
              ::sysconf(_SC_NPROCESSORS_ONLN), available);
  std::printf("temp directory : %s (%s)\n", setup.scratch.path().c_str(),
              fileSystemOf(setup.scratch.path()).c_str());
}

void printScan(const SummaryReporter& reporter) {
  const auto tool = reporter.medianSeconds("scan/talvik");
  const auto records = reporter.medianSeconds("scan/bare_records_process");
  const auto blocks = reporter.medianSeconds("scan/bare_blocks_process");
  const auto loop = reporter.medianSeconds("scan/bare_records_in_process");
  const auto line = [](const char* label, std::optional<double> seconds) {
    if (!seconds) {
      std::printf("  %-34s: FAILED\n", label);
    } else {
      std::printf("  %-34s: %8.3f ms  %6.1f ns/record\n", label, *seconds * 1e3,
                  *seconds / kScanRecords * 1e9);
    }
  };
  std::printf("scan of %zu records, none deleted:\n", kScanRecords);
  line("talvik (process)", tool);
  line("64 KiB block reads (process)", blocks);
  line("pread per record (process)", records);
  line("pread per record (in process)", loop);
  printRatio("talvik / 64 KiB block reads", tool, blocks, kBlockRatioTarget);
  printRatio("talvik / pread per record", tool, records, kRecordRatioTarget);
}

void printUndelete(const SummaryReporter& reporter) {
  const auto tool = reporter.medianSeconds("undelete/talvik");
  const auto bare = reporter.medianSeconds("undelete/bare_process");
  const auto line = [](const char* label, std::optional<double> seconds) {
    if (!seconds) {
      std::printf("  %-34s: FAILED\n", label);
    } else {
      std::printf("  %-34s: %8.3f s   %6.3f ms/undelete\n", label, *seconds,
                  *seconds / kUndeletes * 1e3);
    }
  };
  std::printf("undelete of %zu headers, each synced (y from a pipe):\n", kUndeletes);
  line("talvik (process)", tool);
  line("open/pwrite/fdatasync/close loop", bare);
  printRatio("talvik / bare loop", tool, bare, kUndeleteRatioTarget);
}

void printWrites(const Figures& figures) {
  std::printf("question screens on a pseudo-terminal (write calls, strace):\n");
  if (!figures.writesFailure.empty()) {
    std::printf("  NOT MEASURED: %s\n", figures.writesFailure.c_str());
    return;
  }
  const QuestionWrites& writes = figures.writes;
  std::string between;
  for (const long count : writes.betweenQuestions) {
    between += (between.empty() ? "" : ", ") + std::to_string(count);
  }
  const long most =
      *std::max_element(writes.betweenQuestions.begin(), writes.betweenQuestions.end());
  std::printf("  %-34s: %s  (most %ld; target <= %ld: %s)\n", "between two questions",
              between.c_str(), most, kWritesTarget, verdict(most <= kWritesTarget));
  std::printf("  %-34s: %ld\n", "start to the first question", writes.untilFirst);
}

void printSummary(const SummaryReporter& reporter, const Setup& setup, const Figures& figures) {
  std::printf("\n== summary (medians: scans of %ld repetitions, undeletes of %ld)\n",
              reporter.repetitions("scan/talvik"), reporter.repetitions("undelete/talvik"));
  printMachine(setup);
  printScan(reporter);
  printUndelete(reporter);
  printWrites(figures);
  std::printf("peak resident set of a scan (probe's wait4 ru_maxrss):\n");
  std::printf("  %-34s: %ld KiB  (target < %ld KiB: %s)\n", "talvik", figures.toolKib,
              kRssTargetKib, verdict(figures.toolKib < kRssTargetKib));
  std::printf("  %-34s: %ld KiB\n", "64 KiB block reads", figures.bareKib);
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  // Repetitions in random order, so that drift hits all alike.
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  const Setup setup;
  checkScan(setup);
  registerScans(setup);
  registerUndeletes(setup);
  SummaryReporter reporter(::isatty(STDOUT_FILENO) != 0);
  benchmark::RunSpecifiedBenchmarks(&reporter, "^scan/");
  benchmark::RunSpecifiedBenchmarks(&reporter, "^undelete/");
  const Figures figures = measureOnce(setup);
  printSummary(reporter, setup, figures);
  benchmark::Shutdown();
  return figures.writesFailure.empty() ? 0 : 1;
}

}  // namespace
}  // namespace talvik::bench

int main(int argc, char** argv) {
  try {
    return talvik::bench::run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "talvik_bench: %s\n", error.what());
    return 1;
  }
}
