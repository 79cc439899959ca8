#include "bridge_log.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run_log.h"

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
  const bridge::LogEntries found = bridge::entriesOf(*log);
  if (found.damagedBytes > 0) {
    report.line("bridge log: " + report.host(path) + ": " + std::to_string(found.damagedBytes) +
                " damaged bytes left out, the whole entries around them kept");
  }
  // Each board's runs are its own: another board's last run says nothing
  // of this one.
  const std::string board = bridge::thisBoard();
  const std::string* last = nullptr;
  for (const std::string& entry : found.entries) {
    if (bridge::isRunOnBoard(entry, board)) last = &entry;
  }
  if (last == nullptr) {
    report.line("bridge log: " + report.host(path) + " holds no run for this board (" +
                report.host(board) + ")");
    return;
  }
  report.line("bridge log: " + report.host(path) + ", the last run for this board:");
  // Field lines as they are (their controls were written as \xNN); the
  // output, RAMSG's own bytes, as the installation's text is shown.
  std::string_view entry = bridge::withoutChecksum(*last);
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
