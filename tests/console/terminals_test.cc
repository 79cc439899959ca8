// The tool under the terminal types it meets most. Each type's terminfo entry
// gives its own strings for the cursor, editing and function keys; typed at
// the question they must answer nothing, and the screen and the modes handed
// back must come out the same under every type.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/console/key_decoder.h"
#include "services/console/terminal.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/key_results.h"
#include "tests/support/pty_session.h"
#include "tests/support/screens.h"
#include "tests/support/terminal_types.h"
#include "tests/support/terminfo_entry.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
using demo::HeaderFields;

struct NamedKey {
  const char* capability;
  int scanCode;
};

// The keys a user reaches for by mistake, with what the PC reports for them.
constexpr NamedKey kNamedKeys[] = {
    {"kf1", 59},   {"kcuu1", 72}, {"kcud1", 80}, {"kcub1", 75}, {"kcuf1", 77}, {"khome", 71},
    {"kend", 79},  {"knp", 81},   {"kpp", 73},   {"kdch1", 83}, {"kich1", 82},
};

int scanCodeOf(const std::string& capability) {
  for (const NamedKey& key : kNamedKeys) {
    if (capability == key.capability) return key.scanCode;
  }
  ADD_FAILURE() << "no scan code for " << capability;
  return 0;
}

std::vector<std::string> capabilityNames() {
  std::vector<std::string> names;
  for (const NamedKey& key : kNamedKeys) names.emplace_back(key.capability);
  return names;
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += c == '\033' ? std::string("\\E") : std::string(1, c);
  return out;
}

// TERM for this process while the object lives.
class ScopedTerm {
 public:
  explicit ScopedTerm(const std::string& term) {
    if (const char* old = std::getenv("TERM")) saved_ = old;
    ::setenv("TERM", term.c_str(), 1);
  }
  ~ScopedTerm() {
    if (saved_) {
      ::setenv("TERM", saved_->c_str(), 1);
    } else {
      ::unsetenv("TERM");
    }
  }
  ScopedTerm(const ScopedTerm&) = delete;
  ScopedTerm& operator=(const ScopedTerm&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The key strings the tool takes from the terminal when TERM is `term`.
std::vector<KeyString> toolKeyStrings(const std::string& term) {
  ScopedTerm scoped(term);
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::vector<KeyString> keys = Terminal(-1, input, {80, 25}).keyStrings();
  ::close(input);
  return keys;
}

class TerminalType : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    entry_ = readTerminfoEntry(GetParam(), capabilityNames());
    if (!entry_) {
      GTEST_SKIP() << "no terminfo entry for " << GetParam() << " (it comes with ncurses-term)";
    }
    // Every one of these types names at least these two keys; without them
    // the key checks below would check nothing.
    std::vector<std::string> names;
    for (const TerminfoKey& key : entry_->keys) names.push_back(key.capability);
    ASSERT_NE(std::find(names.begin(), names.end(), "kf1"), names.end());
    ASSERT_NE(std::find(names.begin(), names.end(), "kcuu1"), names.end());
  }

  bool hasColours() const { return entry_->colours >= 8; }

  std::optional<TerminfoEntry> entry_;
};

TEST_P(TerminalType, DecoderTakesEachKeyStringOfTheEntryWhole) {
  KeyDecoder decoder(toolKeyStrings(GetParam()));
  Millis now = 1000;
  std::vector<Text> all;
  std::string stream;
  for (const TerminfoKey& key : entry_->keys) {
    SCOPED_TRACE(key.capability + " " + printable(key.sequence));
    const Text expected = scan(scanCodeOf(key.capability));
    // A y typed right after the key answers at once: no byte of the key is
    // left over to wait for, to join the y, or to come out on its own.
    for (char c : key.sequence + "y") decoder.feed(static_cast<std::uint8_t>(c), now);
    EXPECT_EQ(drain(decoder), (std::vector<Text>{expected, "y"}));
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    now += 10 * KeyDecoder::kEscapeTimeout;
    stream += key.sequence;
    all.push_back(expected);
  }
  // All of them back to back, as a fast typist or a paste gives them.
  for (char c : stream) decoder.feed(static_cast<std::uint8_t>(c), ++now);
  decoder.tick(now + 10 * KeyDecoder::kEscapeTimeout);
  EXPECT_EQ(drain(decoder), all);
}

const HeaderFields kLive{.from = "Anna Sysop", .to = "All", .subject = "Welcome", .area = 1};
const HeaderFields kFirst{.from = "Bert Caller", .to = "Anna Sysop", .date = "12-02-26",
                          .time = "21:40", .subject = "Door game keeps hanging up",
                          .area = 3, .attribute = 1};
const HeaderFields kSecond{.from = "Dirk Modem", .to = "Carla Point", .subject = "Re: nodelist",
                           .area = 12, .attribute = 1};

// The tool under `term`, behind a shell that says whether the modes came back.
PtyOptions behindShell(const Installation& inst, const std::string& term) {
  PtyOptions options = toolBehindShell(inst, "modes kept");
  options.env = withEntry(options.env, "TERM", "TERM=" + term);
  return options;
}

TEST_P(TerminalType, KeyStringsAnswerNothingAndTheTerminalComesBack) {
  Installation inst;
  inst.writeHeaders({kLive, kFirst, kLive, kSecond});
  const std::string original = inst.headerBytes();
  PtySession s(behindShell(inst, GetParam()));
  const std::string firstScreen = screen(headerRows(kFirst));
  ASSERT_TRUE(showsScreen(s, firstScreen));
  if (hasColours()) {
    // Text, the blanks around it and the cleared rows, the bottom one too.
    const std::pair<int, int> cells[] = {{3, 2}, {3, 1}, {7, 37}, {10, 3}, {20, 40}, {25, 80}};
    for (auto [row, col] : cells) expectToolColours(s, row, col);
  }
  // The run's own modes are in force, so their coming back below means something.
  expectRunModes(s);

  for (const TerminfoKey& key : entry_->keys) s.send(key.sequence);
  const bool changed =
      s.waitFor([&](PtySession& p) { return p.screenText() != firstScreen; }, 300ms);
  EXPECT_FALSE(changed) << s.screenText();
  EXPECT_EQ(inst.headerBytes(), original);

  // Had any of those keys answered, this y would meet the second question
  // and end the run.
  s.send("y");
  ASSERT_TRUE(showsScreen(s, screen(headerRows(kSecond))));
  HeaderFields undeleted = kFirst;
  undeleted.attribute = 0;
  EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes({kLive, undeleted, kLive, kSecond}));

  s.send("n");
  ASSERT_EQ(s.waitExit(), 0) << s.screenText();
  std::vector<std::string> rows = {"", " Finished", "", " Undeleted  1  File(s)", ""};
  rows.insert(rows.end(), closingRows().begin(), closingRows().end());
  rows.insert(rows.end(), {"", "", "modes kept"});
  EXPECT_EQ(s.screenText(), screen(rows));
  EXPECT_EQ(inst.headerBytes(), demo::headerFileBytes({kLive, undeleted, kLive, kSecond}));
  EXPECT_EQ(inst.utilityLog(), "index\n");

  EXPECT_TRUE(terminalAsFound(s, modesBehindShell()));
  EXPECT_FALSE(s.usedAlternateScreen());
  // The shell's mark shows in the terminal's own colours: the pen was reset.
  EXPECT_TRUE(s.cellFg(13, 1).isDefault);
  EXPECT_TRUE(s.cellBg(13, 1).isDefault);
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalType, ::testing::ValuesIn(kTerminalTypes),
                         terminalTypeName);

}  // namespace
}  // namespace talvik::test
