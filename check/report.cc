#include "check/report.h"

#include <unistd.h>

#include <cerrno>

namespace talvik::check {
namespace {

// A line at a time, so that a log keeps what was found up to any failure.
// A report that cannot be written changes nothing of the verdict.
void writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void Report::line(std::string_view text) const {
  std::string out(text);
  out += '\n';
  writeAll(out);
}

void Report::problem(const std::string& what, const std::string& fix) {
  line("problem: " + what);
  if (firstFix_.empty()) firstFix_ = fix;
}

void Report::foremostProblem(const std::string& what, const std::string& fix) {
  line("problem: " + what);
  if (foremost_) return;
  firstFix_ = fix;
  foremost_ = true;
}

void Report::warning(const std::string& what, const std::string& consequence) {
  line("warning: " + what);
  if (firstWarning_.empty()) firstWarning_ = consequence;
}

void Report::caution(const std::string& what) const { line("warning: " + what); }

bool Report::finish() const {
  if (!firstFix_.empty()) {
    line("not ready: " + firstFix_);
    return false;
  }
  std::string verdict = "ready: talvik would find the base and could write it";
  if (!firstWarning_.empty()) verdict += ", but " + firstWarning_;
  line(verdict);
  return true;
}

}  // namespace talvik::check
