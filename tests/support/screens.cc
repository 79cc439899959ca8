/*
 * Builds the text of whole expected screens and checks a pseudo-terminal session against it, along
 * with the modes the session's terminal is in. The row builders feed screen(), whose result
 * showsScreen compares with the session's text while output is taken in. The mode checks join two
 * sources: termios read from the terminal at that moment, and emulator state that is only as
 * recent as the output already taken in. A test therefore waits first, for a screen or the exit,
 * and then checks modes.
 */
#include "tests/support/screens.h"

#include <cstring>
#include <sstream>

namespace talvik::test {

std::string screen(std::vector<std::string> rows, std::size_t height) {
  // Pads a short list with empty rows, and also cuts a longer one to height.
  rows.resize(height);
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += '\n';
    // Trailing blanks trimmed, as PtySession::screenText gives rows.
    std::string row = rows[i];
    // For a row of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    text += row;
  }
  return text;
}

const std::vector<std::string>& closingRows() {
  static const std::vector<std::string> rows = {
      " talvik - brings back deleted messages of a Hudson message base", "",
      " See man talvik; run talvik-check before and after.", "", " Version 1.0"};
  return rows;
}

const std::vector<std::string>& windowsClosingRows() {
  static const std::vector<std::string> rows = {
      " talvik - brings back deleted messages of a Hudson message base", "",
      " See talvik.txt; run talvik-check before and after.", "", " Version 1.0"};
  return rows;
}

std::vector<std::string> headerRows(const demo::HeaderFields& header) {
  return {"",
          "",
          " From : " + header.from,
          " To   : " + header.to,
          " Date : " + header.date,
          " Time : " + header.time,
          " Subject : " + header.subject,
          " Message area # " + std::to_string(header.area),
          "",
          "  Undelete ?"};
}

std::string summaryScreen(int undeleted, const std::vector<std::string>& closing) {
  // The counted form takes five rows and the other four, so the closing block starts on row 6 or
  // row 5.
  std::vector<std::string> rows =
      undeleted > 0
          ? std::vector<std::string>{"", " Finished", "",
                                     " Undeleted  " + std::to_string(undeleted) + "  File(s)", ""}
          : std::vector<std::string>{"", " No messages undeleted", "", ""};
  rows.insert(rows.end(), closing.begin(), closing.end());
  return screen(rows);
}

::testing::AssertionResult showsScreen(PtySession& s, const std::string& expected,
                                       std::optional<std::pair<int, int>> cursor) {
  const auto cursorAt = [](PtySession& p) { return std::make_pair(p.cursorRow(), p.cursorCol()); };
  // Text and cursor must match at the same moment, since the cursor may still move after the text
  // is complete.
  if (s.waitFor([&](PtySession& p) {
        return p.screenText() == expected && (!cursor || cursorAt(p) == *cursor);
      })) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure() << "expected screen:\n"
                                               << expected << "\n--- actual screen:\n"
                                               << s.screenText();
  if (cursor) {
    failure << "\n--- cursor expected at " << cursor->first << "," << cursor->second
            << ", is at " << s.cursorRow() << "," << s.cursorCol();
  }
  return failure;
}

std::optional<int> pressUntilExit(PtySession& s, std::string_view key) {
  for (int attempt = 0; attempt < 25; ++attempt) {
    s.send(key);
    // Up to 25 tries of 200 ms give the program about five seconds. The condition tests whether a
    // status is present, so an exit status of 0 also ends the loop.
    if (auto status = s.waitExit(std::chrono::milliseconds(200))) return status;
  }
  return std::nullopt;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios freshTerminalModes() {
  // Every harness terminal starts in the same modes: one session tells them.
  static const termios modes = [] {
    // sleep leaves the terminal modes alone, and the temporary session ends with the return
    // statement, which kills the program without waiting out its 30 seconds.
    PtyOptions options;
    options.argv = {"/bin/sleep", "30"};
    options.env = terminalEnvironment();
    return PtySession(options).slaveTermios();
  }();
  return modes;
}

::testing::AssertionResult terminalAsFound(const PtySession& s, const termios& found,
                                           int rows) {
  const termios now = s.slaveTermios();
  std::ostringstream differences;
  const auto flags = [&](const char* name, tcflag_t was, tcflag_t is) {
    // The XOR below shows just the changed bits: 0x5 found and 0x1 now gives 0x4.
    if (was != is) {
      differences << "\n" << name << " found " << std::hex << std::showbase << was << ", now "
                  << is << std::dec << " (differing bits " << std::hex << (was ^ is) << std::dec
                  << ")";
    }
  };
  flags("c_iflag", found.c_iflag, now.c_iflag);
  flags("c_oflag", found.c_oflag, now.c_oflag);
  flags("c_cflag", found.c_cflag, now.c_cflag);
  flags("c_lflag", found.c_lflag, now.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (found.c_cc[i] != now.c_cc[i]) {
      const char* name = i == VMIN ? " (VMIN)" : i == VTIME ? " (VTIME)" : "";
      differences << "\nc_cc[" << i << "]" << name << " found " << int(found.c_cc[i])
                  << ", now " << int(now.c_cc[i]);
    }
  }
  if (cfgetispeed(&found) != cfgetispeed(&now) || cfgetospeed(&found) != cfgetospeed(&now)) {
    differences << "\nline speeds changed";
  }
  const auto mode = [&](const char* name, bool expected, bool actual) {
    if (expected != actual) differences << "\n" << name << (actual ? " on" : " off");
  };
  // termios holds none of these modes, so they are compared with fixed values rather than with
  // found.
  mode("cursor visible", true, s.cursorVisible());
  mode("autowrap", true, s.autowrap());
  mode("application cursor keys", false, s.applicationCursorKeys());
  mode("application keypad", false, s.applicationKeypad());
  mode("alternate screen", false, s.onAlternateScreen());
  if (s.scrollRegion() != std::make_pair(1, rows)) {
    differences << "\nscroll region " << s.scrollRegion().first << "-"
                << s.scrollRegion().second << ", not 1-" << rows;
  }
  if (differences.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the terminal is not as found:" << differences.str();
}

void expectToolColours(const PtySession& s, int row, int col) {
  SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(col));
  const PtySession::Colour fg = s.cellFg(row, col);
  const PtySession::Colour bg = s.cellBg(row, col);
  // Black painted as palette 0 and a default black can look alike, so the kind of colour is
  // checked besides its index.
  EXPECT_TRUE(fg.indexed && !fg.isDefault);
  EXPECT_EQ(fg.index, 7);
  EXPECT_TRUE(bg.indexed && !bg.isDefault);
  EXPECT_EQ(bg.index, 0);
}

void expectRunModes(const PtySession& s, std::pair<int, int> region) {
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_FALSE(s.autowrap());
  EXPECT_EQ(s.scrollRegion(), region);
  const termios modes = s.slaveTermios();
  // Only the masked bits count, and a single one still set makes the result nonzero; the other
  // flags may have any value.
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(modes.c_iflag & (ICRNL | IXON), 0u);
}

}  // namespace talvik::test
