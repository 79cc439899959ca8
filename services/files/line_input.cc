// Line input: a text file read line by line through a buffer, as far as
// its end byte.
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
  const ssize_t n = readAt(s.fd, s.lineBuffer, kLineBufferSize, s.position);
  if (n < 0) fatalError(err::transferFailure(errno));
  s.position += n;
  s.bufferNext = 0;
  s.bufferEnd = static_cast<std::size_t>(n);
  return n > 0;
}

}  // namespace

// The next byte without consuming it, or -1 at the end. Meeting the end
// clears the more-data flag for good.
int peekByte(FileSlot& s) {
  if (!s.moreData) return -1;
  if (s.bufferNext == s.bufferEnd && !refill(s)) {
    s.moreData = false;
    return -1;
  }
  const std::uint8_t byte = s.lineBuffer[s.bufferNext];
  if (byte == kEndOfText) {
    s.moreData = false;
    return -1;
  }
  return byte;
}

namespace {

Text collectLine(FileSlot& s) {
  Text line;
  bool afterLf = false;  // a CR right after LFs belongs to the line
  for (int byte = peekByte(s); byte >= 0; byte = peekByte(s)) {
    ++s.bufferNext;
    if (byte == kCr && !afterLf) {
      if (peekByte(s) == kLf) ++s.bufferNext;
      break;
    }
    if (byte == 0) continue;
    afterLf = byte == kLf;
    if (line.size() == kLongestLine) fatalError(err::IllegalFunctionCall);
    line.push_back(static_cast<char>(byte));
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
  if (s.kind == SlotKind::Append) fatalError(err::InputPastEnd);
  if (s.kind != SlotKind::LineInput) fatalError(err::BadFileMode);
  if (peekByte(s) < 0) fatalError(err::InputPastEnd);
  try {
    return collectLine(s);
  } catch (const std::bad_alloc&) {
    fatalError(err::OutOfStringSpace);
  }
}

}  // namespace talvik
