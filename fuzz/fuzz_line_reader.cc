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
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "services/files.h"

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

void writeInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(inputPath(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd >= 0, "the input file can be written");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    require(n > 0, "the input file takes every byte");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The reading rule, stated over the whole input at once.
std::vector<Text> expectedLines(const std::string& bytes) {
  const std::string input = bytes.substr(0, bytes.find(kEndOfText));
  std::vector<Text> lines;
  std::size_t i = 0;
  while (i < input.size()) {
    Text line;
    bool afterLf = false;
    while (i < input.size()) {
      const char byte = input[i++];
      if (byte == kCr && !afterLf) {
        if (i < input.size() && input[i] == kLf) ++i;
        break;
      }
      if (byte == '\0') continue;
      afterLf = byte == kLf;
      line.push_back(byte);
    }
    lines.push_back(line);
  }
  return lines;
}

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

  std::vector<Text> lines;
  std::size_t total = 0;
  openForInput(inputPath(), kSlot);
  while (!atEnd(kSlot)) {
    // Every line takes at least one byte of the file.
    require(lines.size() < size, "reading ends within one line per byte");
    lines.push_back(readLine(kSlot));
    requireShape(lines.back());
    total += lines.back().size();
  }
  require(atEnd(kSlot), "the end, once met, stays");
  talvik::close(kSlot);

  require(total <= size, "the lines hold no more bytes than the file");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  require(lines == expectedLines(bytes), "the lines follow the reading rule");
  return 0;
}
