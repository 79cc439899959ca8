// bench_question_writes TALVIK ROOT: the write calls per question screen
// of the program TALVIK on a pseudo-terminal, on the installation
// ROOT/questions that bench_fixtures made (4 deleted headers).
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "bench/bench_installation.h"
#include "bench/question_writes.h"

namespace {

// Must equal the number of deleted headers in the fixture: with another number the run does not
// end as expected and countQuestionWrites throws.
constexpr std::size_t kQuestions = 4;
// Held against the worst gap between two questions, not the average. The writes before question 1
// are shown but not judged.
constexpr long kWritesTarget = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_question_writes TALVIK ROOT\n", stderr);
    return 2;
  }
  const std::string root = argv[2];
  try {
    const talvik::bench::BenchInstallation installation(root + "/questions");
    const talvik::bench::QuestionWrites writes = talvik::bench::countQuestionWrites(
        argv[1], installation, kQuestions, TALVIK_STRACE, root + "/questions.trace");
    std::string between;
    for (const long count : writes.betweenQuestions) {
      between += (between.empty() ? "" : ", ") + std::to_string(count);
    }
    // Dereferencing is valid because the list is not empty: 4 questions leave 3 gaps, and a
    // different number of questions in the trace has already thrown.
    const long most =
        *std::max_element(writes.betweenQuestions.begin(), writes.betweenQuestions.end());
    std::printf("%-40s %s (most %ld; target <= %ld: %s); %ld from the start to question 1\n",
                "write calls per question screen", between.c_str(), most, kWritesTarget,
                most <= kWritesTarget ? "met" : "MISSED", writes.untilFirst);
  } catch (const std::exception& error) {
    // Goes to standard output under the same label, so the line takes the figure's place in a
    // report. Only this failure gives status 1; a missed target still ends with 0.
    std::printf("%-40s NOT MEASURED: %s\n", "write calls per question screen", error.what());
    return 1;
  }
  return 0;
}
