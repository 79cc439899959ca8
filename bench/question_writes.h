// How many write calls a question screen costs on a real terminal: the
// program runs in a pseudo-terminal under strace, each question is declined
// once it shows, and the trace's writes to the terminal are counted from
// the end of one question to the end of the next.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/bench_installation.h"

namespace talvik::bench {

struct QuestionWrites {
  long untilFirst = 0;               ///< from the start to the end of question 1
  std::vector<long> betweenQuestions;  ///< question k to k+1, for k = 1, 2, ...
};

/// Runs the program `talvik` on `installation`, whose header file must hold exactly
/// `questions` deleted headers with the subjects "Message 1", "Message 2", ...
/// `stracePath` names strace; its trace goes to `tracePath`. Throws when the
/// run or the trace is not as expected.
QuestionWrites countQuestionWrites(const std::string& talvik,
                                   const BenchInstallation& installation, std::size_t questions,
                                   const std::string& stracePath, const std::string& tracePath);

}  // namespace talvik::bench
