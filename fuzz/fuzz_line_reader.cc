// Arbitrary bytes as a file read line by line until its end: the lines are
// exactly those of the reading rule (a CR ends a line, except right after
// LFs; NULs are dropped; 1Ah or the file's end ends the input), whatever the
// read-ahead buffer's boundaries, and reading always ends.
//
// How an input is read: its bytes, left to right, are the file's, except
// that FFh and the three bytes after it, S, L and a byte B other than CR,
// stand for B written (1 + L) << (S & 7) times: 1 to 32,768 of it. So
// "FF 00 00 FF" is one FFh; an FFh without three bytes after it, or whose
// third is a CR, is itself. The file ends at kLargestInput bytes, whatever
// the input holds beyond. Short inputs so reach lines near the longest and
// every boundary of the reader's blocks, while the file holds no more CRs,
// and so no more lines, than the input holds bytes: a line costs more than
// its bytes. A run mostly comes out short, as a long file costs more to read
// than a short one and reaches nothing a short one cannot but its length.
#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "services/files/files.h"
#include "files/host_io.h"

namespace talvik {
namespace {

using fuzz::require;

constexpr int kSlot = 1;
// Longer lines end the run (error 5), which a fuzz target must not do.
constexpr std::size_t kLargestInput = 32000;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfText = '\x1a';
constexpr std::uint8_t kRun = 0xFF;

// The file an input stands for, built in one buffer that serves every input.
std::string_view expand(const std::uint8_t* data, std::size_t size) {
  static std::uint8_t file[kLargestInput];
  std::size_t length = 0;
  for (std::size_t i = 0; i < size && length < kLargestInput;) {
    if (data[i] == kRun && size - i > 3 && data[i + 3] != kCr) {
      const std::size_t count = (std::size_t{1} + data[i + 2]) << (data[i + 1] & 7);
      const std::size_t kept = std::min(count, kLargestInput - length);
      std::memset(file + length, data[i + 3], kept);
      length += kept;
      i += 4;
    } else {
      file[length++] = data[i++];
    }
  }
  return {reinterpret_cast<const char*>(file), length};
}

// The reader resolves the name of a real file, an empty one in memory
// made once, named by the link the process's descriptor table gives it,
// and opens, checks and closes it as any other; only the host's opening of
// it, a walk through /proc that cost more than many an input's reading, is
// a copy of the descriptor. Its reads of that copy are answered from the
// input's file in memory, as the host answers a read of a regular file:
// every byte asked for up to the end, none past it. Writing each input to
// the host and reading it back cost more system calls than the reading.
int inputFd() {
  static const int fd = ::memfd_create("fuzz_line_reader", MFD_CLOEXEC);
  require(fd >= 0, "the input file can be made");
  return fd;
}

const Text& inputPath() {
  static const Text path = "/proc/self/fd/" + std::to_string(inputFd());
  return path;
}

HostIo g_host{};
std::string_view g_file;   // what the input's file holds
int g_openedInput = -1;    // the reader's descriptor of it, while open

int openInput(const char* path, int flags, mode_t mode) {
  if (path != inputPath()) return g_host.open(path, flags, mode);
  require((flags & O_ACCMODE) == O_RDONLY, "line input opens the file for reading only");
  require(g_openedInput < 0, "the input file is opened once at a time");
  g_openedInput = ::fcntl(inputFd(), F_DUPFD_CLOEXEC, 0);
  return g_openedInput;
}

ssize_t readInput(int fd, void* buffer, std::size_t count, off_t offset) {
  if (fd < 0 || fd != g_openedInput) return g_host.pread(fd, buffer, count, offset);
  require(offset >= 0, "a read starts inside the file's range");
  const std::size_t at = std::min(static_cast<std::size_t>(offset), g_file.size());
  const std::size_t n = std::min(count, g_file.size() - at);
  std::memcpy(buffer, g_file.data() + at, n);
  return static_cast<ssize_t>(n);
}

int closeInput(int fd) {
  if (fd >= 0 && fd == g_openedInput) g_openedInput = -1;
  return g_host.close(fd);
}

// The reading rule, stated over the whole file, one line at a time so that
// each line the reader gives is checked as it comes. A CR ends a line unless
// the line so far ends in an LF; NULs are dropped wherever they stand.
class ReadingRule {
 public:
  explicit ReadingRule(std::string_view bytes) : input_(bytes.substr(0, bytes.find(kEndOfText))) {}

  bool atEnd() const { return next_ == input_.size(); }

  // The same string for every line, so that a line costs no allocation.
  const Text& nextLine() {
    line_.clear();
    while (next_ < input_.size()) {
      const std::size_t cr = std::min(input_.find(kCr, next_), input_.size());
      appendWithoutNuls(input_.substr(next_, cr - next_));
      next_ = cr;
      if (next_ == input_.size()) break;
      ++next_;
      if (!line_.empty() && line_.back() == kLf) {
        line_.push_back(kCr);
        continue;
      }
      if (next_ < input_.size() && input_[next_] == kLf) ++next_;
      break;
    }
    return line_;
  }

 private:
  void appendWithoutNuls(std::string_view part) {
    for (std::size_t nul = part.find('\0'); nul != std::string_view::npos; nul = part.find('\0')) {
      line_.append(part.substr(0, nul));
      part.remove_prefix(endOfNuls(part, nul));
    }
    line_.append(part);
  }

  // Where the NULs from `from` on end, looked at eight at a time while
  // eight in a row are NULs: runs of them may fill the whole file.
  static std::size_t endOfNuls(std::string_view bytes, std::size_t from) {
    for (std::uint64_t word; bytes.size() - from >= sizeof word; from += sizeof word) {
      std::memcpy(&word, bytes.data() + from, sizeof word);
      if (word != 0) break;
    }
    while (from < bytes.size() && bytes[from] == '\0') ++from;
    return from;
  }

  std::string_view input_;
  std::size_t next_ = 0;
  Text line_;
};

void requireShape(const Text& line) {
  require(line.find('\0') == Text::npos, "no line holds a NUL");
  for (std::size_t cr = line.find(kCr); cr != Text::npos; cr = line.find(kCr, cr + 1)) {
    require(cr > 0 && line[cr - 1] == kLf, "a CR in a line follows an LF");
  }
}

}  // namespace
}  // namespace talvik

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace talvik;
  g_host = hostIo();
  hostIo().open = openInput;
  hostIo().pread = readInput;
  hostIo().close = closeInput;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t inputSize) {
  using namespace talvik;
  const std::string_view file = expand(data, inputSize);
  const std::size_t size = file.size();
  g_file = file;

  ReadingRule rule(file);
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
  require(g_openedInput < 0, "closing the slot closes the file");

  require(total <= size, "the lines hold no more bytes than the file");
  require(rule.atEnd(), "the lines follow the reading rule: none is missing at the end");
  return 0;
}
