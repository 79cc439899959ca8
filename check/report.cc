/*
 * Prints each finding at once and holds back only what the verdict needs: one fix and one
 * warning's consequence. finish() comes last, and a stored fix outranks a stored warning.
 */
#include "check/report.h"

#include "check/output.h"

namespace talvik::check {

void Report::line(std::string_view text) const { writeLine(text); }

void Report::problem(const std::string& what, const std::string& fix) {
  line("problem: " + what);
  if (firstFix_.empty()) firstFix_ = fix;
}

void Report::foremostProblem(const std::string& what, const std::string& fix) {
  line("problem: " + what);
  // The first foremost fix replaces an ordinary one and then stays, since problem() fills only an
  // empty firstFix_.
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
