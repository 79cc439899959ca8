// The check's output: one item a line on standard output, each problem
// where it is found, and a last line with the verdict.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shown_text.h"

namespace talvik::check {

/// The verdicts, as exit statuses.
enum class Verdict {
  Ready = 0,       ///< talvik would undelete and "ramsg index" would run
  NotReady = 1,    ///< talvik would not find or could not write the base
  NotRebuilt = 2,  ///< talvik would undelete, but the index would not be rebuilt
};

class Report {
 public:
  explicit Report(Charset charset) : charset_(charset) {}

  /// One item; `text` is already safe to show (see dos and host).
  void line(std::string_view text) const;
  /// Installation bytes and host names in their shown forms.
  std::string dos(std::string_view bytes) const { return shownDosText(bytes, charset_); }
  std::string host(std::string_view bytes) const { return shownHostText(bytes, charset_); }
  /// Installation bytes between double quotes, a quote inside escaped.
  std::string quoted(std::string_view bytes) const { return quotedDosText(bytes, charset_); }
  /// A line to be typed, shown: nothing where the output could not carry
  /// it as it is (a character the locale's set lacks).
  std::optional<std::string> typed(const std::optional<std::string>& text) const;

  /// Something that keeps talvik from finding or writing the base: `what`
  /// goes out now as a "problem:" line; the first problem's `fix` (one
  /// sentence: what is wrong, then what to do) becomes the last line.
  void problem(const std::string& what, const std::string& fix);
  /// A problem whose fix comes before any other's: what an earlier run
  /// left undone (an index that was not rebuilt).
  void foremostProblem(const std::string& what, const std::string& fix);
  /// Something that keeps "ramsg index" from rebuilding the index, where
  /// talvik itself would undelete: `what` goes out now as a "warning:"
  /// line; the first one's `why` and `fix` end the middle verdict.
  void indexNotRebuilt(const std::string& what, const std::string& why, const std::string& fix);
  /// A "warning:" line about one message, which the verdict leaves out.
  void caution(const std::string& what) const;

  /// What the ready verdict adds about the rebuild (", and the bridge
  /// would rebuild the index").
  void setRebuild(std::string clause) { rebuild_ = std::move(clause); }
  /// How to rebuild the index by hand ("run RA='C:\RA' ... index"), for the
  /// fix of an index that disagrees; set before the base is looked at.
  void setRebuildAdvice(std::string advice) { rebuildAdvice_ = std::move(advice); }
  const std::string& rebuildAdvice() const { return rebuildAdvice_; }

  /// Writes the verdict.
  Verdict finish() const;

 private:
  Charset charset_;
  std::string firstFix_;
  bool foremost_ = false;
  std::string notRebuiltWhy_;
  std::string notRebuiltFix_;
  std::string rebuild_;
  std::string rebuildAdvice_ = "run ramsg index by hand";
};

}  // namespace talvik::check
