// The scan benchmark. One command (bench/run) builds and runs it:
//  - a 65,535-record header file with no deleted header, scanned end to end
//    by the real program (redirected, no terminal), against the bare loop of
//    one pread per record, as a process of its own and inside this one;
//  - the program's peak resident set;
//  - 10,000 deleted headers all answered y from a pipe, each undelete with
//    its data sync on close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bare_loop.h"
#include "bench/bench_installation.h"
#include "bench/child_process.h"
#include "bench/file_system.h"
#include "bench/summary_reporter.h"
#include "demo/installation.h"
#include "tool/message_header.h"

namespace talvik::bench {
namespace {

constexpr std::size_t kScanRecords = 65535;
constexpr std::size_t kUndeletes = 10000;
constexpr double kRatioTarget = 1.3;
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
  ScratchDirectory scratch;
  BenchInstallation scan{scratch.path() + "/scan", headerRecords(kScanRecords, 0)};
  std::string deletedBytes = headerRecords(kUndeletes, 1);
  BenchInstallation undelete{scratch.path() + "/undelete", deletedBytes};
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

ChildLaunch bareRun(const BenchInstallation& installation, int devNull) {
  ChildLaunch launch;
  launch.argv = {TALVIK_BARE_SCAN, installation.headerPath(), std::to_string(kScanRecords),
                 std::to_string(kHeaderSize)};
  launch.cwd = installation.workDirectory();
  launch.stdinFd = devNull;
  launch.stdoutFd = devNull;
  return launch;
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

void scanWithTool(benchmark::State& state, const Setup& setup) {
  const ChildLaunch launch = toolRun(setup.scan, setup.devNull.get(), setup.devNull.get());
  for (auto _ : state) {
    if (!exitedCleanly(runChild(launch))) state.SkipWithError("the program failed");
  }
  perRecordCounter(state);
}

void scanWithBareProcess(benchmark::State& state, const Setup& setup) {
  const ChildLaunch launch = bareRun(setup.scan, setup.devNull.get());
  for (auto _ : state) {
    if (!exitedCleanly(runChild(launch))) state.SkipWithError("the bare loop failed");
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

void undeleteAll(benchmark::State& state, const Setup& setup) {
  const std::string path = setup.undelete.headerPath();
  for (auto _ : state) {
    state.PauseTiming();
    writeDurably(path, setup.deletedBytes);
    const std::unique_ptr<Descriptor> input = answers(kUndeletes);
    state.ResumeTiming();
    const ChildResult result = runChild(toolRun(setup.undelete, input->get(), setup.devNull.get()));
    state.PauseTiming();
    if (!exitedCleanly(result) || !allUndeleted(path, setup.deletedBytes)) {
      state.SkipWithError("not every header was undeleted");
    }
    state.ResumeTiming();
  }
  state.counters["per_undelete"] = benchmark::Counter(
      static_cast<double>(kUndeletes),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerBenchmarks(const Setup& setup) {
  const auto scan = [&setup](const char* name, void (*body)(benchmark::State&, const Setup&)) {
    benchmark::RegisterBenchmark(name,
                                 [&setup, body](benchmark::State& state) { body(state, setup); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.3)
        ->Repetitions(9)
        ->DisplayAggregatesOnly();
  };
  scan("scan/talvik", scanWithTool);
  scan("scan/bare_process", scanWithBareProcess);
  scan("scan/bare_in_process", scanWithBareLoop);
  benchmark::RegisterBenchmark("undelete/talvik",
                               [&setup](benchmark::State& state) { undeleteAll(state, setup); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(3)
      ->DisplayAggregatesOnly();
}

// The largest peak of a few runs, each started from the small static probe.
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

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void printSummary(const SummaryReporter& reporter, const Setup& setup, long toolKib, long bareKib) {
  const double tool = reporter.medianSeconds("scan/talvik").value_or(0);
  const double bare = reporter.medianSeconds("scan/bare_process").value_or(0);
  const double loop = reporter.medianSeconds("scan/bare_in_process").value_or(0);
  const double undelete = reporter.medianSeconds("undelete/talvik").value_or(0);
  const double ratio = bare > 0 ? tool / bare : 0;
  std::printf("\n== summary (medians: scans of %ld repetitions, undeletes of %ld)\n",
              reporter.repetitions("scan/talvik"), reporter.repetitions("undelete/talvik"));
  std::printf("temp directory            : %s (%s)\n", setup.scratch.path().c_str(),
              fileSystemOf(setup.scratch.path()).c_str());
  std::printf("scan, %zu records, none deleted:\n", kScanRecords);
  std::printf("  talvik (process)        : %8.2f ms  %6.1f ns/record\n", tool * 1e3,
              tool / kScanRecords * 1e9);
  std::printf("  bare loop (process)     : %8.2f ms  %6.1f ns/record\n", bare * 1e3,
              bare / kScanRecords * 1e9);
  std::printf("  bare loop (in process)  : %8.2f ms  %6.1f ns/record\n", loop * 1e3,
              loop / kScanRecords * 1e9);
  std::printf("  ratio talvik/bare process    : %.3f  (target <= %.1f: %s)\n", ratio, kRatioTarget,
              verdict(ratio > 0 && ratio <= kRatioTarget));
  std::printf("  ratio talvik/bare in process : %.3f\n", loop > 0 ? tool / loop : 0);
  std::printf(
      "peak resident set, talvik : %ld KiB  (target < %ld KiB: %s; bare loop process: %ld KiB)\n",
      toolKib, kRssTargetKib, verdict(toolKib < kRssTargetKib), bareKib);
  std::printf("undelete, %zu answered y from a pipe: %.2f s, %.3f ms per undelete (synced)\n",
              kUndeletes, undelete, undelete / kUndeletes * 1e3);
}

int run(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  // Repetitions of the scans in random order, so that drift hits all alike.
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  const Setup setup;
  checkScan(setup);
  registerBenchmarks(setup);
  SummaryReporter reporter(::isatty(STDOUT_FILENO) != 0);
  benchmark::RunSpecifiedBenchmarks(&reporter, "^scan/");
  benchmark::RunSpecifiedBenchmarks(&reporter, "^undelete/");
  const long toolKib =
      peakResidentKib(toolRun(setup.scan, setup.devNull.get(), setup.devNull.get()));
  const long bareKib = peakResidentKib(bareRun(setup.scan, setup.devNull.get()));
  printSummary(reporter, setup, toolKib, bareKib);
  benchmark::Shutdown();
  return 0;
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
