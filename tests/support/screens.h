// Whole-screen expectations for the end-to-end tests.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pty_session.h"

namespace talvik::test {

/// `rows` padded with empty rows to `height`, trailing blanks trimmed, joined
/// as PtySession::screenText() gives them.
std::string screen(std::vector<std::string> rows, std::size_t height = 25);

/// The rows of the closing block (without its two trailing empty lines).
const std::vector<std::string>& closingRows();

/// The summary for `undeleted` headers followed by the closing block.
std::string summaryScreen(int undeleted);

/// Waits until the whole screen reads `expected`, and the cursor stands at
/// `cursor` (row, column) when given; on failure shows both.
::testing::AssertionResult showsScreen(PtySession& s, const std::string& expected,
                                       std::optional<std::pair<int, int>> cursor = {});

/// Presses `key` until the program ends: the pause discards keys typed before
/// it waits, so one key sent as its text appears may be dropped.
std::optional<int> pressUntilExit(PtySession& s, std::string_view key = "x");

/// The same terminal modes: flags and control characters.
bool sameModes(const termios& a, const termios& b);

}  // namespace talvik::test
