#include "check/bridge_log.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/run_log.h"

namespace talvik::check {

void describeLastBridgeRun(const Report& report) {
  const std::optional<std::string> folder = bridge::runLogFolder();
  if (!folder) return;
  const std::string path = *folder + "/" + bridge::kRunLogName;
  std::string why;
  const std::optional<std::string> log = bridge::readRunLog(*folder, why);
  if (!log) {
    if (!why.empty()) report.line("bridge log: " + report.host(path) + ": " + report.host(why));
    return;
  }
  const std::vector<std::string> entries = bridge::entriesOf(*log);
  if (entries.empty()) {
    report.line("bridge log: " + report.host(path) + " holds no whole entry");
    return;
  }
  report.line("bridge log: " + report.host(path) + ", its last run:");
  // Field lines as they are (their controls were written as \xNN); the
  // output, RAMSG's own bytes, as the installation's text is shown.
  std::string_view entry = entries.back();
  entry.remove_suffix(1);  // the newline after the output
  bool inOutput = false;
  while (!entry.empty()) {
    const std::size_t newline = entry.find('\n');
    std::string_view line = entry.substr(0, newline);
    entry.remove_prefix(newline == std::string_view::npos ? entry.size() : newline + 1);
    if (!inOutput) {
      report.line("  " + report.host(line));
      inOutput = line.starts_with("output, ");
      continue;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    report.line("  | " + report.dos(line));
  }
}

}  // namespace talvik::check
