// Fixed-length records: reads through the read-ahead block, and writes that
// keep an undo copy, so that a write or a sync that fails leaves the file
// as it was.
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

constexpr std::uint32_t kDefaultRecordLength = 128;

// --- records ---

FileSlot& recordSlot(int slot, std::int32_t recordNumber, int length) {
  if (recordNumber < 1) fatalError(err::BadRecordNumber);
  FileSlot& s = openedSlot(slot);
  if (s.kind != SlotKind::RecordReadOnly && s.kind != SlotKind::RecordWriteOnly &&
      s.kind != SlotKind::RecordReadWrite) {
    fatalError(err::BadFileMode);
  }
  if (length < 1) fatalError(err::IllegalFunctionCall);
  if (static_cast<std::uint32_t>(length) > s.recordLength) fatalError(err::BadRecordLength);
  return s;
}

off_t recordOffset(const FileSlot& s, std::int32_t recordNumber) {
  if (!recordWithinLimit(recordNumber, s.recordLength)) fatalError(err::BadRecordNumber);
  return static_cast<off_t>(static_cast<std::uint64_t>(recordNumber - 1) * s.recordLength);
}

// 0, or the errno of a write that failed; a short count is a full device.
int writeOnce(int fd, const std::uint8_t* buffer, std::size_t count, off_t offset) {
  ssize_t n;
  do {
    n = hostIo().pwrite(fd, buffer, count, offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == 0 ? EIO : errno;
  return static_cast<std::size_t>(n) < count ? ENOSPC : 0;
}

}  // namespace

// Writes the bytes the last record write replaced back where they were,
// as far as the device lets it.
void putBack(FileSlot& s) {
  std::size_t done = 0;
  while (done < s.undo.size()) {
    const ssize_t n = hostIo().pwrite(s.fd, s.undo.data() + done, s.undo.size() - done,
                                      s.undoOffset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Takes off what the last record write added beyond the file's old end.
// Only a file that ends within that record is cut: never the file's own
// bytes, nor what another program appended beyond the record meanwhile.
void cutBack(FileSlot& s, off_t recordEnd) {
  HostFileFacts facts;
  if (s.sizeBeforeWrite < 0 || !factsOfDescriptor(s.fd, facts)) return;
  if (facts.size > s.sizeBeforeWrite && facts.size <= recordEnd) {
    // A failure here leaves nothing more to do; the report that follows stands.
    truncateFile(s.fd, s.sizeBeforeWrite);
  }
}

namespace {

// The record could not be written whole: the file goes back to what it
// was, the slot is closed, and the failure is reported.
[[noreturn]] void writeFailed(FileSlot& s, int error, off_t recordEnd) {
  putBack(s);
  cutBack(s, recordEnd);
  releaseSlot(s);  // its own failures would be a second report
  if (err::isOutOfSpace(error) || error == EFBIG) fatalError(err::DiskFull);
  fatalError(err::transferFailure(error));
}

// Remembers what a write of [offset, offset + count) is about to replace.
// Only a slot that can read keeps the old bytes: those of the record just
// read, when it is this one, else read now.
void keepUndo(FileSlot& s, std::size_t count, off_t offset) {
  s.undoOffset = offset;
  s.undo.clear();
  const bool justRead = s.lastReadOffset == offset && s.lastReadLength == count;
  s.lastReadOffset = -1;
  if (justRead) {
    s.undo.swap(s.lastRead);
    if (!s.undo.empty()) {
      s.sizeBeforeWrite = offset + static_cast<off_t>(s.undo.size());
      return;
    }
  } else if (s.kind == SlotKind::RecordReadWrite) {
    // What the record's bytes are now also tells where the file ends, when
    // it ends inside the record; a record inside the file needs no more.
    s.undo.resize(count);
    const ssize_t got = readAt(s.fd, s.undo.data(), count, offset);
    if (got < 0) fatalError(err::transferFailure(errno));
    s.undo.resize(static_cast<std::size_t>(got));
    if (got > 0) {
      s.sizeBeforeWrite = offset + static_cast<off_t>(got);
      return;
    }
  }
  HostFileFacts facts;
  if (!factsOfDescriptor(s.fd, facts)) fatalError(err::transferFailure(errno));
  s.sizeBeforeWrite = facts.size;
}

// One read of a block serves the records of a scan from memory. A record
// that the block does not hold whole is read afresh from the file, so one
// that another program appended meanwhile is still found. A block is one
// transfer: a failure beyond what came (a bad sector further on) is met
// only when a record there is read.
ssize_t readThroughBlock(FileSlot& s, std::uint8_t* buffer, std::size_t wanted, off_t offset) {
  const off_t blockEnd = s.blockStart + static_cast<off_t>(s.blockLength);
  if (offset < s.blockStart || offset + static_cast<off_t>(wanted) > blockEnd) {
    try {
      const std::size_t room = std::max(kBlockSize, wanted);
      if (s.block.size() < room) s.block.resize(room);
    } catch (const std::bad_alloc&) {
      fatalError(err::OutOfMemory);
    }
    s.blockLength = 0;
    const std::size_t size = std::max(s.nextBlock, wanted);
    s.nextBlock = std::min(2 * s.nextBlock, kBlockSize);
    ssize_t got;
    do {
      got = hostIo().pread(s.fd, s.block.data(), size, offset);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return got;
    s.blockStart = offset;
    s.blockLength = static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < wanted) return readAt(s.fd, buffer, wanted, offset);
  }
  const auto from = static_cast<std::size_t>(offset - s.blockStart);
  std::memcpy(buffer, s.block.data() + from, wanted);
  return static_cast<ssize_t>(wanted);
}

}  // namespace
}  // namespace file_slots

using namespace file_slots;

namespace {


SlotKind recordKind(RecordAccess access) {
  switch (access) {
    case RecordAccess::ReadOnly:
      return SlotKind::RecordReadOnly;
    case RecordAccess::WriteOnly:
      return SlotKind::RecordWriteOnly;
    default:
      return SlotKind::RecordReadWrite;
  }
}

bool openRecordSlot(const Text& name, int slot, std::int16_t recordLength, RecordAccess access,
                    const OpenRule& rule) {
  const Text checked = checkedName(name);
  checkFreeSlot(slot);
  if (recordLength == 0 || recordLength < -1) fatalError(err::IllegalFunctionCall);
  const std::uint32_t length =
      recordLength == -1 ? kDefaultRecordLength : static_cast<std::uint32_t>(recordLength);
  return openSlot(checked, slot, recordKind(access), length, rule);
}


}  // namespace


void openRecords(const Text& name, int slot, std::int16_t recordLength, RecordAccess access,
                 const Here& where) {
  LogicCall call(where);
  openRecordSlot(name, slot, recordLength, access, {});
}

bool openExistingRecords(const Text& name, int slot, std::int16_t recordLength,
                         RecordAccess access, const Here& where) {
  LogicCall call(where);
  return openRecordSlot(name, slot, recordLength, access, {.createMissing = false});
}

bool reopenRecords(const Text& name, int slot, std::int16_t recordLength, RecordAccess access,
                   const FileIdentity& expected, const Here& where) {
  LogicCall call(where);
  return openRecordSlot(name, slot, recordLength, access,
                        {.createMissing = false, .expected = &expected});
}

void readRecord(int slot, std::int32_t recordNumber, std::uint8_t* buffer, int length,
                const Here& where) {
  LogicCall call(where);
  FileSlot& s = recordSlot(slot, recordNumber, length);
  const off_t offset = recordOffset(s, recordNumber);
  if (s.kind == SlotKind::RecordWriteOnly) fatalError(err::PathFileAccessError);
  const auto wanted = static_cast<std::size_t>(length);
  const ssize_t got = s.kind == SlotKind::RecordReadOnly ? readThroughBlock(s, buffer, wanted, offset)
                                                          : readAt(s.fd, buffer, wanted, offset);
  if (got < 0) fatalError(err::transferFailure(errno));
  // Past the end of the file is no error: the rest of the record is zeros.
  const auto came = static_cast<std::size_t>(got);
  if (s.kind == SlotKind::RecordReadWrite) {
    try {
      s.lastRead.assign(buffer, buffer + came);
    } catch (const std::bad_alloc&) {
      fatalError(err::OutOfMemory);
    }
    s.lastReadOffset = offset;
    s.lastReadLength = wanted;
  }
  std::memset(buffer + came, 0, wanted - came);
  s.moreData = came == wanted;
}

HeldRecords heldRecords(int slot, std::int32_t recordNumber, int length, const Here& where) {
  LogicCall call(where);
  FileSlot& s = recordSlot(slot, recordNumber, length);
  if (s.kind != SlotKind::RecordReadOnly || !recordWithinLimit(recordNumber, s.recordLength)) {
    return {};
  }
  const off_t offset = recordOffset(s, recordNumber);
  const off_t blockEnd = s.blockStart + static_cast<off_t>(s.blockLength);
  if (offset < s.blockStart || offset >= blockEnd) return {};
  const auto stride = static_cast<std::int64_t>(s.recordLength);
  std::int64_t count = (blockEnd - offset - length) / stride + 1;
  if (offset + length > blockEnd) count = 0;
  // The record limit holds for each one taken, as readRecord checks it.
  const std::int64_t last = firstRecordPastLimit(s.recordLength) - 1;
  count = std::min<std::int64_t>(count, last - recordNumber + 1);
  return {s.block.data() + (offset - s.blockStart), static_cast<std::int32_t>(count)};
}

void writeRecord(int slot, std::int32_t recordNumber, const std::uint8_t* buffer, int length,
                 const Here& where) {
  LogicCall call(where);
  FileSlot& s = recordSlot(slot, recordNumber, length);
  const off_t offset = recordOffset(s, recordNumber);
  if (s.kind == SlotKind::RecordReadOnly) fatalError(err::PathFileAccessError);
  const auto wanted = static_cast<std::size_t>(length);
  try {
    keepUndo(s, wanted, offset);
  } catch (const std::bad_alloc&) {
    fatalError(err::OutOfMemory);
  }
  const off_t recordEnd = offset + static_cast<off_t>(wanted);
  const off_t oldEnd = s.sizeBeforeWrite;
  // Marked first, so that a termination signal during the write still syncs.
  s.written = true;
  // What lies beyond the file's end goes first: where the device has no
  // room for it, not one byte inside the file has changed yet.
  if (recordEnd > oldEnd) {
    const off_t from = std::max(offset, oldEnd);
    const int error = writeOnce(s.fd, buffer + (from - offset),
                                static_cast<std::size_t>(recordEnd - from), from);
    if (error != 0) writeFailed(s, error, recordEnd);
  }
  if (offset < oldEnd) {
    const int error = writeOnce(s.fd, buffer,
                                static_cast<std::size_t>(std::min(recordEnd, oldEnd) - offset),
                                offset);
    if (error != 0) writeFailed(s, error, recordEnd);
  }
  s.moreData = true;
}

}  // namespace talvik
