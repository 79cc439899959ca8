// The report with which a failed step ends a run, as the tests look for it:
//   CR LF <message> in module TALVIK   at address SSSS:OOOO CR LF
#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>

namespace talvik::test {

/// The report of `message` up to its location values, as a screen row
/// shows it.
std::string reportText(std::string_view message);

/// The whole report line of `message` as written, its line ends included;
/// submatch 1 is the second location value.
std::regex reportLine(std::string_view message);

/// How many times `part` stands in `text`, overlaps counted.
std::size_t occurrences(const std::string& text, const std::string& part);

/// Expects what a run wrote to hold the report line of `message`, whole,
/// and no other report.
void expectReport(const std::string& output, std::string_view message);

}  // namespace talvik::test
