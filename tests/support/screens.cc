#include "tests/support/screens.h"

#include <cstring>

namespace talvik::test {

std::string screen(std::vector<std::string> rows, std::size_t height) {
  rows.resize(height);
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += '\n';
    // Trailing blanks trimmed, as PtySession::screenText gives rows.
    std::string row = rows[i];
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

std::string summaryScreen(int undeleted) {
  std::vector<std::string> rows =
      undeleted > 0
          ? std::vector<std::string>{"", " Finished", "",
                                     " Undeleted  " + std::to_string(undeleted) + "  File(s)", ""}
          : std::vector<std::string>{"", " No messages undeleted", "", ""};
  rows.insert(rows.end(), closingRows().begin(), closingRows().end());
  return screen(rows);
}

::testing::AssertionResult showsScreen(PtySession& s, const std::string& expected,
                                       std::optional<std::pair<int, int>> cursor) {
  const auto cursorAt = [](PtySession& p) { return std::make_pair(p.cursorRow(), p.cursorCol()); };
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
    if (auto status = s.waitExit(std::chrono::milliseconds(200))) return status;
  }
  return std::nullopt;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios freshTerminalModes() {
  PtyOptions options;
  options.argv = {"/bin/sleep", "30"};
  options.env = terminalEnvironment();
  return PtySession(options).slaveTermios();
}

void expectModesAsFound(const PtySession& s, int rows) {
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_TRUE(s.autowrap());
  EXPECT_EQ(s.scrollRegion(), std::make_pair(1, rows));
  EXPECT_TRUE(s.slaveTermios().c_lflag & ECHO);
  EXPECT_TRUE(s.slaveTermios().c_lflag & ICANON);
}

void expectRunModes(const PtySession& s, std::pair<int, int> region) {
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_FALSE(s.autowrap());
  EXPECT_EQ(s.scrollRegion(), region);
  EXPECT_EQ(s.slaveTermios().c_lflag & (ECHO | ICANON), 0u);
}

}  // namespace talvik::test
