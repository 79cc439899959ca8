// Arbitrary bytes as a file read line by line until its end: the lines are
// exactly those of the reading rule (a CR ends a line, except right after
// LFs; NULs are dropped; 1Ah or the file's end ends the input), whatever the
// read-ahead buffer's boundaries, and reading always ends.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// The input is one file in memory for the whole run, rewritten in place
// for each input, named by the link the process's descriptor table gives
// it. No disk is written. The reader resolves that name and opens it as any
// other, except that the host's opening of it, a walk through /proc that
// cost more than many an input's reading, is a copy of the descriptor:
// what the reader then asks of the file and reads from it is the host's.
int inputFd() {
  static const int fd = ::memfd_create("fuzz_line_reader", MFD_CLOEXEC);
  require(fd >= 0, "the input file can be made");
  return fd;
}

const Text& inputPath() {
  static const Text path = "/proc/self/fd/" + std::to_string(inputFd());
  return path;
}

int (*g_hostOpen)(const char* path, int flags, mode_t mode) = nullptr;

int openInput(const char* path, int flags, mode_t mode) {
  if (path != inputPath()) return g_hostOpen(path, flags, mode);
  require((flags & O_ACCMODE) == O_RDONLY, "line input opens the file for reading only");
  return ::fcntl(inputFd(), F_DUPFD_CLOEXEC, 0);
}

// The bytes written over the last input's: the file is cut only where this
// input is the shorter.
void writeInput(const std::uint8_t* data, std::size_t size) {
  static std::size_t length = 0;
  const int fd = inputFd();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    require(n > 0, "the input file takes every byte");
    done += static_cast<std::size_t>(n);
  }
  if (size < length) {
    require(::ftruncate(fd, static_cast<off_t>(size)) == 0, "the input file takes its length");
  }
  length = size;
}

// The reading rule, stated over the whole input, one line at a time so that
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
      part.remove_prefix(std::min(part.find_first_not_of('\0', nul), part.size()));
    }
    line_.append(part);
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
  talvik::g_hostOpen = talvik::hostIo().open;
  talvik::hostIo().open = talvik::openInput;
  return 0;
}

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
