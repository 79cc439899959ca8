// bench_fixtures ROOT TMPFS_ROOT: the installations the benchmark runs on,
// laid out as the tests lay theirs out (bench_installation.h):
//   ROOT/scan        65,535 headers, none deleted
//   ROOT/scan-large  1,048,560 headers, none deleted
//   ROOT/undelete    10,000 deleted headers, and undelete.template beside
//                    its header file to start every run from
//   TMPFS_ROOT/undelete  the same on tmpfs
//   TMPFS_ROOT/undelete-spelt  the same, its folders spelt as the DOS names
//                    spell them, as a FAT disk shows them
//   ROOT/questions   4 deleted headers, "Message 1" to "Message 4"
//   ROOT/answers     10,000 times "y"
// Each header file is durable, so that a data sync pays for one record only.
#include <cstdio>
#include <exception>
#include <string>

#include "bench/bench_installation.h"
#include "demo/board.h"

namespace {

constexpr std::size_t kScanRecords = 65535;
constexpr std::size_t kLargeScanRecords = 1048560;
constexpr std::size_t kUndeletes = 10000;
constexpr std::size_t kQuestions = 4;

void undeleteInstallation(const std::string& root, const std::string& deleted,
                          bool asSpelt = false) {
  const talvik::bench::BenchInstallation installation(
      root + (asSpelt ? "/undelete-spelt" : "/undelete"), deleted, asSpelt);
  talvik::bench::writeDurably(installation.headerPath() + ".template", deleted);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_fixtures ROOT TMPFS_ROOT\n", stderr);
    return 2;
  }
  using talvik::bench::BenchInstallation;
  using talvik::bench::headerRecords;
  try {
    const std::string root = argv[1];
    BenchInstallation(root + "/scan", headerRecords(kScanRecords, 0));
    BenchInstallation(root + "/scan-large", headerRecords(kLargeScanRecords, 0));
    const std::string deleted = headerRecords(kUndeletes, 1);
    undeleteInstallation(root, deleted);
    undeleteInstallation(argv[2], deleted);
    undeleteInstallation(argv[2], deleted, true);
    BenchInstallation(root + "/questions", headerRecords(kQuestions, 1));
    talvik::demo::writeFile(root + "/answers", std::string(kUndeletes, 'y'));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_fixtures: %s\n", error.what());
    return 1;
  }
  return 0;
}
