// Whole-screen expectations for the end-to-end tests.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/pty_session.h"

namespace talvik::test {

/// `rows` padded with empty rows to `height`, trailing blanks trimmed, joined
/// as PtySession::screenText() gives them.
std::string screen(std::vector<std::string> rows, std::size_t height = 25);

/// The rows of the closing block (without its two trailing empty lines).
const std::vector<std::string>& closingRows();
/// The same block from talvik.exe, which points to the manual page in its zip.
const std::vector<std::string>& windowsClosingRows();

/// The rows of the question about `header` as a screen reads them back:
/// without the blank that follows the area number.
std::vector<std::string> headerRows(const demo::HeaderFields& header);

/// The summary for `undeleted` headers followed by the closing block.
std::string summaryScreen(int undeleted,
                          const std::vector<std::string>& closing = closingRows());

/// Waits until the whole screen reads `expected`, and the cursor stands at
/// `cursor` (row, column) when given; on failure shows both.
::testing::AssertionResult showsScreen(PtySession& s, const std::string& expected,
                                       std::optional<std::pair<int, int>> cursor = {});

/// Presses `key` until the program ends: the pause discards keys typed before
/// it waits, so one key sent as its text appears may be dropped.
std::optional<int> pressUntilExit(PtySession& s, std::string_view key = "x");

/// The same terminal modes: flags and control characters.
bool sameModes(const termios& a, const termios& b);

/// The modes a terminal of the harness starts with (taken once).
termios freshTerminalModes();

/// The terminal as a run must leave it: every flag word, control character
/// and speed of `found` (the modes before the run), the cursor shown,
/// autowrap on, the whole screen of `rows` rows scrolling, cursor keys and
/// keypad sending their usual strings, the main screen shown. On failure
/// lists every difference.
::testing::AssertionResult terminalAsFound(const PtySession& s, const termios& found,
                                           int rows = 25);

/// The cell at `row`, `col` (1-based) in the tool's own colours: light grey
/// (palette 7) on black (palette 0), both painted, not the terminal's
/// defaults.
void expectToolColours(const PtySession& s, int row, int col);

/// The terminal in the modes a run keeps while it waits: cursor hidden,
/// autowrap off, `region` (first and last row) scrolling; echo, line
/// editing, signal keys, CR-to-NL and flow control off.
void expectRunModes(const PtySession& s, std::pair<int, int> region = {1, 24});

}  // namespace talvik::test
