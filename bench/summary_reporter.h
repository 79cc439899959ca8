// The console report of Google Benchmark, keeping the median of every
// benchmark for the summary at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvik::bench {

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  /// Colours only for a terminal; the report is often kept in a file.
  explicit SummaryReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override;

  /// The median real time of benchmark `name` per iteration in seconds.
  std::optional<double> medianSeconds(const std::string& name) const;
  /// How many repetitions went into that median.
  long repetitions(const std::string& name) const;

 private:
  std::map<std::string, Run> medians_;
};

}  // namespace talvik::bench
