// Line input: a text file read line by line through a buffer, as far as
// its end byte.
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/call_site.h"
#include "core/errors.h"
#include "files/host_io.h"
#include "services/files/slots.h"
#include "services/run/fatal_error.h"

namespace talvik {
namespace file_slots {
namespace {

constexpr std::size_t kLongestLine = 32766;
constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;

// --- line input ---

bool refill(FileSlot& s) {
  const std::size_t size = s.nextBlock;
  try {
    if (s.block.size() < size + 1) s.block.resize(size + 1);
  } catch (const std::bad_alloc&) {
    fatalError(err::OutOfMemory);
  }
  const ssize_t n = readAt(s.fd, s.block.data(), size, s.position);
  if (n < 0) fatalError(err::transferFailure(errno));
  s.nextBlock = std::min(2 * s.nextBlock, kBlockSize);
  s.position += n;
  s.bufferNext = 0;
  s.bufferEnd = static_cast<std::size_t>(n);
  s.block[s.bufferEnd] = 0;
  return n > 0;
}

}  // namespace

// The next byte without consuming it, or -1 at the end. Meeting the end
// clears the more-data flag for good and lets the block go, so that only
// an empty block needs the flag looked at.
int peekByte(FileSlot& s) {
  if (s.bufferNext == s.bufferEnd) {
    if (!s.moreData) return -1;
    if (!refill(s)) {
      s.moreData = false;
      return -1;
    }
  }
  const std::uint8_t byte = s.block[s.bufferNext];
  if (byte == kEndOfText) {
    s.moreData = false;
    s.bufferNext = s.bufferEnd;
    return -1;
  }
  return byte;
}

namespace {

// The line that starts with `first`, the byte peekByte just gave. It is
// built in the slot's own string, whose room stays from line to line, so
// that a line over many blocks is copied once, not again at each of them.
Text collectLine(FileSlot& s, int first) {
  Text& line = s.line;
  line.clear();
  bool afterLf = false;  // a CR right after LFs belongs to the line
  for (int byte = first; byte >= 0; byte = peekByte(s)) {
    if (byte == kCr && !afterLf) {
      ++s.bufferNext;
      if (peekByte(s) == kLf) ++s.bufferNext;
      break;
    }
    if (byte == 0) {
      // The NULs in a row in the block go at once, eight at a time while
      // eight in a row are NULs.
      std::size_t next = s.bufferNext + 1;
      for (std::uint64_t word; s.bufferEnd - next >= sizeof word; next += sizeof word) {
        std::memcpy(&word, s.block.data() + next, sizeof word);
        if (word != 0) break;
      }
      while (next < s.bufferEnd && s.block[next] == 0) ++next;
      s.bufferNext = next;
      continue;
    }
    // This byte and the run after it that holds no CR, NUL or end-of-text
    // byte (the NUL after the block ends it there) go in at once.
    const auto* run = reinterpret_cast<const char*>(s.block.data() + s.bufferNext);
    const std::size_t length = 1 + std::strcspn(run + 1, "\r\x1a");
    if (length > kLongestLine - line.size()) fatalError(err::IllegalFunctionCall);
    line.append(run, length);
    s.bufferNext += length;
    afterLf = run[length - 1] == kLf;
  }
  return line;
}

}  // namespace
}  // namespace file_slots

using namespace file_slots;

void openForInput(const Text& name, int slot, const Here& where) {
  LogicCall call(where);
  const Text checked = checkedName(name);
  checkFreeSlot(slot);
  openSlot(checked, slot, SlotKind::LineInput, 0);
}

Text readLine(int slot, const Here& where) {
  LogicCall call(where);
  FileSlot& s = openedSlot(slot);
  if (s.kind != SlotKind::LineInput) {
    fatalError(s.kind == SlotKind::Append ? err::InputPastEnd : err::BadFileMode);
  }
  const int first = peekByte(s);
  if (first < 0) fatalError(err::InputPastEnd);
  try {
    return collectLine(s, first);
  } catch (const std::bad_alloc&) {
    fatalError(err::OutOfStringSpace);
  }
}

}  // namespace talvik
