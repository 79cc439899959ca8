/*
 * Picks the median aggregates out of the runs on their way to the console, so the lookups by name
 * have an answer only once ReportRuns has seen that benchmark's median.
 */
#include "bench/summary_reporter.h"

namespace talvik::bench {
namespace {

double toSeconds(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return value * 1e-9;
    case benchmark::kMicrosecond:
      return value * 1e-6;
    case benchmark::kMillisecond:
      return value * 1e-3;
    default:
      return value;
  }
}

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& reports) {
  for (const Run& run : reports) {
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
        !run.error_occurred) {
      // A later median under the same function name replaces the earlier one.
      medians_.insert_or_assign(run.run_name.function_name, run);
    }
  }
  ConsoleReporter::ReportRuns(reports);
}

std::optional<double> SummaryReporter::medianSeconds(const std::string& name) const {
  const auto found = medians_.find(name);
  if (found == medians_.end()) return std::nullopt;
  // The adjusted time is in the run's own time_unit: 250 with kMicrosecond comes back as 0.00025.
  return toSeconds(found->second.GetAdjustedRealTime(), found->second.time_unit);
}

long SummaryReporter::repetitions(const std::string& name) const {
  const auto found = medians_.find(name);
  return found == medians_.end() ? 0 : static_cast<long>(found->second.repetitions);
}

}  // namespace talvik::bench
