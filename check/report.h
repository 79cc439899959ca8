// The check's output: one item a line on standard output, each problem
// where it is found, and a last line with the verdict.
#pragma once

#include <string>
#include <string_view>

#include "check/shown_text.h"

namespace talvik::check {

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

  /// Something that keeps talvik from finding or writing the base: `what`
  /// goes out now as a "problem:" line; the first problem's `fix` (one
  /// sentence: what is wrong, then what to do) becomes the last line.
  void problem(const std::string& what, const std::string& fix);
  /// A problem whose fix comes before any other's: what an earlier run
  /// left undone (an index that was not rebuilt).
  void foremostProblem(const std::string& what, const std::string& fix);
  /// Something the base does not depend on (the index command).
  void warning(const std::string& what, const std::string& consequence);
  /// A "warning:" line about one message, which the verdict leaves out.
  void caution(const std::string& what) const;

  /// Writes the verdict; true when talvik would find the base and could write it.
  bool finish() const;

 private:
  Charset charset_;
  std::string firstFix_;
  bool foremost_ = false;
  std::string firstWarning_;
};

}  // namespace talvik::check
