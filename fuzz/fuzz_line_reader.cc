// Arbitrary bytes as a file read line by line until its end: the lines are
// exactly those of the reading rule (a CR ends a line, except right after
// LFs; NULs are dropped; 1Ah or the file's end ends the input), whatever the
// read-ahead buffer's boundaries, and reading always ends.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/check.h"
#include "services/files/files.h"

namespace talvik {
namespace {

using fuzz::require;

constexpr int kSlot = 1;
// Longer lines end the run (error 5), which a fuzz target must not do.
constexpr std::size_t kLargestInput = 32000;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfText = '\x1a';

// Plain arrays: the clean-up at exit runs after static objects are gone.
char g_directory[PATH_MAX];
char g_input[PATH_MAX + 16];

void removeInput() {
  ::unlink(g_input);
  ::rmdir(g_directory);
}

const char* inputPath() {
  if (g_input[0] == '\0') {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_directory, sizeof g_directory, "%s/fuzz_line_reader.XXXXXX",
                  tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp");
    if (::mkdtemp(g_directory) == nullptr) std::abort();
    std::snprintf(g_input, sizeof g_input, "%s/input.txt", g_directory);
    std::atexit(removeInput);
  }
  return g_input;
}

// One file for the whole run, rewritten in place and never emptied: ext4
// writes a file out at its next close once it was truncated to nothing (its
// guard for files replaced that way), which made a disk write of every input.
int inputFd() {
  static const int fd = ::open(inputPath(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd >= 0, "the input file can be written");
  return fd;
}

void writeInput(const std::uint8_t* data, std::size_t size) {
  const int fd = inputFd();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    require(n > 0, "the input file takes every byte");
    done += static_cast<std::size_t>(n);
  }
  require(::ftruncate(fd, static_cast<off_t>(size)) == 0, "the input file takes its length");
}

// The reading rule, stated over the whole input, one line at a time so that
// each line the reader gives is checked as it comes.
class ReadingRule {
 public:
  explicit ReadingRule(std::string_view bytes) : input_(bytes.substr(0, bytes.find(kEndOfText))) {}

  bool atEnd() const { return next_ == input_.size(); }

  Text nextLine() {
    Text line;
    bool afterLf = false;
    while (next_ < input_.size()) {
      const char byte = input_[next_++];
      if (byte == kCr && !afterLf) {
        if (next_ < input_.size() && input_[next_] == kLf) ++next_;
        break;
      }
      if (byte == '\0') continue;
      afterLf = byte == kLf;
      line.push_back(byte);
    }
    return line;
  }

 private:
  std::string_view input_;
  std::size_t next_ = 0;
};

void requireShape(const Text& line) {
  require(line.find('\0') == Text::npos, "no line holds a NUL");
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == kCr) require(i > 0 && line[i - 1] == kLf, "a CR in a line follows an LF");
  }
}

}  // namespace
}  // namespace talvik

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvik;
  if (size > kLargestInput) return 0;
  writeInput(data, size);

  ReadingRule rule(std::string_view(reinterpret_cast<const char*>(data), size));
  std::size_t lines = 0;
  std::size_t total = 0;
  openForInput(inputPath(), kSlot);
  while (!atEnd(kSlot)) {
    // Every line takes at least one byte of the file.
    require(lines < size, "reading ends within one line per byte");
    const Text line = readLine(kSlot);
    ++lines;
    requireShape(line);
    total += line.size();
    require(!rule.atEnd() && line == rule.nextLine(), "the lines follow the reading rule");
  }
  require(atEnd(kSlot), "the end, once met, stays");
  talvik::close(kSlot);

  require(total <= size, "the lines hold no more bytes than the file");
  require(rule.atEnd(), "the lines follow the reading rule: none is missing at the end");
  return 0;
}
