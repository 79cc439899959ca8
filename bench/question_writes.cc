/*
 * Runs the program under strace on a pseudo-terminal, then turns the trace file into counts of
 * write calls. The run must finish first, since the trace is read back as a file afterwards. Each
 * traced line that writes to a terminal becomes one decoded payload, the payloads are joined into
 * one byte stream, and the question text is searched for in that stream. Distances between the
 * writes that complete successive questions are the result. A run or trace that departs from the
 * expected course throws, so no partial figure comes back.
 */
#include "bench/question_writes.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "demo/board.h"
#include "tests/support/lines.h"
#include "tests/support/pty_session.h"

namespace talvik::bench {
namespace {

using std::chrono::seconds;

// strace makes every step slow; these only bound a run that went wrong.
constexpr seconds kScreenTimeout{30};

// Matched twice: against the rendered screen and against the raw output bytes. The second match
// needs the program to send this text unbroken, with no cursor movement or colour change inside
// it.
const std::string kQuestion = "Undelete ?";

// The -1 for a character that is no hex digit lets unescaped() copy a malformed escape through
// unchanged.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with each \xNN as its byte, as -xx writes strings and file names.
std::string unescaped(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits, at i + 2 and i + 3, inside the text. For \x6e the digits give 6
    // * 16 + 14 = 110, the letter n.
    const bool escape = i + 3 < text.size() && text.compare(i, 2, "\\x") == 0 &&
                        hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0;
    if (!escape) {
      bytes += text[i];
      continue;
    }
    bytes += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
    // With the loop's own step this passes the four characters of the escape.
    i += 3;
  }
  return bytes;
}

// The bytes of every quoted string in `text` (a writev has several).
std::string quotedBytes(const std::string& text) {
  std::string bytes;
  for (std::size_t open = text.find('"'); open != std::string::npos;) {
    // The next quote does close the string: under -xx a quote within the data is written as \x22.
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) throw std::runtime_error("unexpected trace text: " + text);
    bytes += unescaped(text.substr(open + 1, close - open - 1));
    open = text.find('"', close + 1);
  }
  return bytes;
}

bool isTerminal(const std::string& path) {
  return path.rfind("/dev/pts/", 0) == 0 || path == "/dev/tty";
}

// The rest of a traced write call to a terminal after its descriptor, or
// nothing for any other line ("resumed" halves, other calls, signals).
std::optional<std::string> terminalWriteArguments(const std::string& line) {
  // The leading space keeps pwrite( and the like from matching. A call split in two by strace
  // counts once, by its first half, because the "resumed" half has no parenthesis after the name.
  for (const char* call : {" write(", " writev("}) {
    const std::size_t at = line.find(call);
    if (at == std::string::npos) continue;
    const std::size_t open = line.find('<', at);
    const std::size_t close = line.find('>', open);
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    if (!isTerminal(unescaped(line.substr(open + 1, close - open - 1)))) return std::nullopt;
    return line.substr(close + 1);
  }
  return std::nullopt;
}

std::vector<std::string> screenEnvironment(const BenchInstallation& installation) {
  std::vector<std::string> env = installation.environment();
  bool asanOptions = false;
  for (std::string entry : test::terminalEnvironment()) {
    if (entry.rfind("PATH=", 0) == 0) continue;
    // LeakSanitizer cannot work under ptrace; a sanitizer build would fail.
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      // Appended, so that the options already set stay in force.
      entry += ":detect_leaks=0";
      asanOptions = true;
    }
    env.push_back(entry);
  }
  if (!asanOptions) env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  return env;
}

bool showsQuestion(test::PtySession& session, std::size_t number) {
  const std::string screen = session.screenText();
  // The newline after the number keeps "Message 1" from matching "Message 10". The number itself
  // tells this question from the one before, whose text may still be on the screen.
  return screen.find(" Subject : Message " + std::to_string(number) + "\n") !=
             std::string::npos &&
         screen.find(kQuestion) != std::string::npos;
}

void declineEachQuestion(const std::string& talvik, const BenchInstallation& installation, std::size_t questions,
                         const std::string& stracePath, const std::string& tracePath) {
  test::PtyOptions options;
  // The large -s keeps strace from cutting long strings short, which could lose the question text;
  // -y adds the path by which terminal writes are recognised.
  options.argv = {stracePath, "-f", "-y", "-xx", "-s", "1048576", "-e", "trace=write,writev",
                  "-o", tracePath, talvik};
  options.env = screenEnvironment(installation);
  options.cwd = installation.workDirectory();
  test::PtySession session(options);
  for (std::size_t number = 1; number <= questions; ++number) {
    const auto shown = [number](test::PtySession& s) { return showsQuestion(s, number); };
    if (!session.waitFor(shown, kScreenTimeout)) {
      throw std::runtime_error("question " + std::to_string(number) + " did not show:\n" +
                               session.screenText());
    }
    session.send("n");
  }
  const std::optional<int> status = session.waitExit(kScreenTimeout);
  // A timeout leaves the status empty, which also compares unequal to 0.
  if (status != 0 || session.screenText().find(" No messages undeleted") == std::string::npos) {
    throw std::runtime_error("the traced run did not end as expected:\n" + session.screenText());
  }
}

// One payload per write or writev call to a terminal, in order.
std::vector<std::string> terminalWrites(const std::string& trace) {
  std::vector<std::string> writes;
  for (const std::string& line : test::linesOf(trace)) {
    if (auto arguments = terminalWriteArguments(line)) writes.push_back(quotedBytes(*arguments));
  }
  return writes;
}

// The index of the write in which each occurrence of `marker` ends.
std::vector<std::size_t> writesEndingMarker(const std::vector<std::string>& writes,
                                            const std::string& marker) {
  // Joined because a question may be split over several writes.
  std::string stream;
  std::vector<std::size_t> ends;  // where each write's bytes end in the stream
  for (const std::string& bytes : writes) {
    stream += bytes;
    ends.push_back(stream.size());
  }
  std::vector<std::size_t> found;
  for (std::size_t at = stream.find(marker); at != std::string::npos;
       at = stream.find(marker, at + 1)) {
    // The first write whose end reaches the marker's end. With writes of 4 and 6 bytes the ends
    // are 4 and 10; a 10-byte marker at 0 ends at 10, so the index is 1.
    const auto write = std::lower_bound(ends.begin(), ends.end(), at + marker.size());
    found.push_back(static_cast<std::size_t>(write - ends.begin()));
  }
  return found;
}

}  // namespace

QuestionWrites countQuestionWrites(const std::string& talvik,
                                   const BenchInstallation& installation, std::size_t questions,
                                   const std::string& stracePath, const std::string& tracePath) {
  declineEachQuestion(talvik, installation, questions, stracePath, tracePath);
  const std::vector<std::size_t> ends =
      writesEndingMarker(terminalWrites(demo::readFile(tracePath)), kQuestion);
  // A question drawn twice or in pieces would pair the wrong writes below.
  if (ends.size() != questions) {
    throw std::runtime_error("the trace holds " + std::to_string(ends.size()) +
                             " questions, not " + std::to_string(questions));
  }
  QuestionWrites result;
  // Indexes start at 0, hence the 1 added: ends of 5, 7 and 10 give 6 until the first, then 2 and
  // 3.
  result.untilFirst = static_cast<long>(ends.front()) + 1;
  for (std::size_t k = 1; k < ends.size(); ++k) {
    result.betweenQuestions.push_back(static_cast<long>(ends[k] - ends[k - 1]));
  }
  return result;
}

}  // namespace talvik::bench
