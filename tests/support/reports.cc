/*
 * Builds the expected report once as plain text and derives the search pattern from it, so that
 * screen checks and output checks agree on the wording.
 */
#include "tests/support/reports.h"

#include <gtest/gtest.h>

namespace talvik::test {
namespace {

// The text as a pattern that matches only itself.
std::string literal(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace

std::string reportText(std::string_view message) {
  return std::string(message) + " in module TALVIK   at address ";
}

std::regex reportLine(std::string_view message) {
  return std::regex("\r\n" + literal(reportText(message)) + "[0-9A-F]{4}:([0-9A-F]{4})\r\n");
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Moving on by one character instead of the length of the part finds overlaps: "aaa" holds "aa"
  // twice.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

void expectReport(const std::string& output, std::string_view message) {
  EXPECT_TRUE(std::regex_search(output, reportLine(message)))
      << "no \"" << message << "\" report in:\n" << output;
  // Counting the words common to all reports, not the message, also catches a second report with
  // another message.
  EXPECT_EQ(occurrences(output, " in module "), 1u) << output;
}

}  // namespace talvik::test
