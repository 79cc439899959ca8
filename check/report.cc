/*
 * Prints each finding as it arrives and keeps just the text the closing verdict needs, where a
 * stored fix for a problem outranks a rebuild warning.
 */
#include "report.h"

#include "output.h"

namespace talvik::check {

void Report::line(std::string_view text) const { writeLine(text); }

std::optional<std::string> Report::typed(const std::optional<std::string>& text) const {
  if (!text) return std::nullopt;
  const std::string shown = host(*text);
  // A replaced character makes the two differ: a tab turns into '?', so nothing is returned.
  if (shown != inOutputCharset(*text)) return std::nullopt;
  return shown;
}

void Report::problem(const std::string& what, const std::string& fix) {
  line("problem: " + what);
  // `fix` must not be empty: finish takes an empty firstFix_ to mean no problem.
  if (firstFix_.empty()) firstFix_ = fix;
}

void Report::foremostProblem(const std::string& what, const std::string& fix) {
  line("problem: " + what);
  if (foremost_) return;
  // Replaces a fix that problem stored; later problem calls find firstFix_ taken.
  firstFix_ = fix;
  foremost_ = true;
}

void Report::indexNotRebuilt(const std::string& what, const std::string& why,
                             const std::string& fix) {
  line("warning: " + what);
  if (!notRebuiltWhy_.empty()) return;
  notRebuiltWhy_ = why;
  notRebuiltFix_ = fix;
}

void Report::caution(const std::string& what) const { line("warning: " + what); }

Verdict Report::finish() const {
  if (!firstFix_.empty()) {
    line("not ready: " + firstFix_);
    return Verdict::NotReady;
  }
  if (!notRebuiltWhy_.empty()) {
    line("ready to undelete, but the index would not be rebuilt: " + notRebuiltWhy_ + ": " +
         notRebuiltFix_);
    return Verdict::NotRebuilt;
  }
  line("ready: talvik would find the base and could write it" + rebuild_);
  return Verdict::Ready;
}

}  // namespace talvik::check
