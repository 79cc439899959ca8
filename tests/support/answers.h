// The keys pressed at the question, as a terminal sends them: the same
// table for the run on each host.
#pragma once

#include <string_view>

namespace talvik::test {

/// A key that answers, and whether its answer undeletes.
struct Answer {
  const char* key;
  bool accepts;
};

/// y and n in either case.
inline constexpr Answer kAnswers[] = {{"y", true}, {"Y", true}, {"n", false}, {"N", false}};

/// A key that leaves the question standing.
struct NotAnAnswer {
  const char* name;
  std::string_view bytes;
};

/// Letters, digits and blanks that are no answer, and keys whose sequences
/// hold a y or an n, or start with the Escape an Alt key sends.
inline constexpr NotAnAnswer kKeysThatDoNotAnswer[] = {
    {"letter", "x"},
    {"digit", "1"},
    {"Enter", "\r"},
    {"blank", " "},
    {"Escape", "\x1b"},
    {"Ctrl-C", "\x03"},
    {"up arrow", "\x1b[A"},
    {"down arrow", "\x1b[B"},
    {"right arrow", "\x1b[C"},
    {"left arrow", "\x1b[D"},
    {"up arrow, application", "\x1bOA"},
    {"F1", "\x1bOP"},
    {"Alt+Y", "\x1by"},
    {"Alt+N", "\x1bn"},
    {"unknown CSI ending in y", "\x1b[1y"},
};

}  // namespace talvik::test
