#include "services/files/files.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "services/core/call_site.h"
#include "services/files/dos_names.h"
#include "services/files/dos_path.h"
#include "services/files/opening_rules.h"
#include "services/core/errors.h"
#include "services/core/outside_waits.h"
#include "services/files/host_io.h"
#include "services/run/fatal_error.h"

namespace talvik {
namespace {

// What a slot was opened for.
using SlotKind = OpenPurpose;

constexpr int kSlotCount = 255;
constexpr std::uint32_t kDefaultRecordLength = 128;
// A scan's first read after an opening is small, as the scan resumed after
// a question often meets the next deleted header soon; each further one is
// twice as large, up to 64 KiB. Line input starts smaller still: the tool
// only asks whether a file has a line at all.
constexpr std::size_t kFirstBlock = 4 * 1024;
constexpr std::size_t kFirstLineBlock = 512;
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kLongestLine = 32766;
constexpr off_t kAppendProbe = 128;
constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal path needs lock-free atomics");

struct FileSlot {
  bool open = false;
  SlotKind kind = SlotKind::LineInput;
  // Shared with the signal path, which may run between any two statements.
  std::atomic<int> fd{-1};
  std::atomic<bool> written{false};
  std::uint32_t recordLength = 0;
  bool moreData = false;
  off_t position = 0;  // line input: next byte to fetch; append: write position
  // Line input reads ahead into `block`, bytes bufferNext..bufferEnd, with
  // a NUL after them.
  std::size_t bufferNext = 0;
  std::size_t bufferEnd = 0;
  // Which file the slot holds, to tell whether a file is open in a slot.
  FileIdentity identity;
  // Read-only record slots read ahead in blocks; every other kind of record
  // slot reads and writes each record straight through.
  std::vector<std::uint8_t> block;
  off_t blockStart = 0;
  std::size_t blockLength = 0;
  std::size_t nextBlock = kFirstBlock;
  // What the last record write replaced, so that a write or a sync that
  // fails can leave the file as it was: its length before, and the bytes
  // it overwrote inside that length (kept only where the slot can read).
  off_t sizeBeforeWrite = -1;
  off_t undoOffset = 0;
  std::vector<std::uint8_t> undo;
  // The last record a slot that can write read, as it came: a write of
  // that very record keeps it as its undo copy instead of reading it again.
  off_t lastReadOffset = -1;  // -1: none kept
  std::size_t lastReadLength = 0;
  std::vector<std::uint8_t> lastRead;
};

// A slot's state is made at its first opening and kept to the end of the
// run, so that the signal path may read it at any moment; the table itself
// is a few zeroed pointers, not a large initialised one.
std::array<std::atomic<FileSlot*>, kSlotCount + 1> g_slots{};  // index 0 is never used

FileSlot* madeSlot(int slot) { return g_slots[slot].load(std::memory_order_acquire); }

// Throws std::bad_alloc.
FileSlot& slotToOpen(int slot) {
  FileSlot* s = madeSlot(slot);
  if (s == nullptr) {
    s = new FileSlot;
    g_slots[slot].store(s, std::memory_order_release);
  }
  return *s;
}

template <typename Action>
void forEachMadeSlot(Action action) {
  for (const std::atomic<FileSlot*>& entry : g_slots) {
    if (FileSlot* s = entry.load(std::memory_order_acquire)) action(*s);
  }
}
void (*g_durableButNotClosed)(std::int32_t recordNumber) = nullptr;

// --- host calls ---

int openHost(const std::string& path, int flags) {
  // Non-blocking only so that a FIFO cannot hang the open; cleared afterwards.
  const int all = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd;
  do {
    fd = hostIo().open(path.c_str(), all, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads until `count` bytes came or the file ended; -1 on a host failure.
ssize_t readAt(int fd, std::uint8_t* buffer, std::size_t count, off_t offset) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n =
        hostIo().pread(fd, buffer + got, count - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// 0 or the errno of a failed data sync. Files that cannot be synced at all
// (pipes, devices) have nothing to make durable.
int syncData(int fd) {
  int result;
  do {
    result = hostIo().fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

// 0 or the errno of a failed close. EINTR still closes the descriptor on Linux.
int closeFd(int fd) {
  if (fd < 0 || hostIo().close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

// --- names ---

Text untilNul(const Text& name) { return name.substr(0, name.find('\0')); }

FileIdentity identityOf(const HostFileFacts& facts) { return {facts.device, facts.inode}; }

// Whether the file `path` names is open in a slot, under any name.
bool isOpenInSlot(const std::string& path) {
  HostFileFacts facts;
  if (!factsOfName(path.c_str(), true, facts)) return false;
  bool open = false;
  forEachMadeSlot([&](const FileSlot& s) { open = open || (s.open && s.identity == identityOf(facts)); });
  return open;
}

bool isOrdinaryFile(const std::string& path) {
  HostFileFacts facts;
  return factsOfName(path.c_str(), true, facts) && facts.regular;
}

// --- slots ---

FileSlot& openedSlot(int slot) {
  // 1 to kSlotCount, told by one test.
  FileSlot* s = static_cast<unsigned>(slot) - 1 < kSlotCount ? madeSlot(slot) : nullptr;
  if (s == nullptr || !s->open) fatalError(err::BadFileNameOrNumber);
  return *s;
}

struct ReleaseErrors {
  int sync;  // errno values, 0 for none
  int close;
};

// Syncs the slot's data if a record was written, closes and frees the slot.
ReleaseErrors releaseSlot(FileSlot& s) {
  // The flag stays set until the sync is done, for the signal path's sake.
  const int syncError = s.written ? syncData(s.fd) : 0;
  s.written = false;
  const int closeError = closeFd(s.fd.exchange(-1));
  s.open = false;
  s.bufferNext = s.bufferEnd = 0;
  s.blockLength = 0;
  s.nextBlock = kFirstBlock;
  s.sizeBeforeWrite = -1;
  s.undo.clear();
  s.lastReadOffset = -1;
  s.lastRead.clear();
  return {syncError, closeError};
}

void putBack(FileSlot& s);
void cutBack(FileSlot& s, off_t recordEnd);

// Closes the slot and frees it, then reports a failed sync or close. A
// record that cannot be made durable is taken back first: the report must
// not stand beside a change that may or may not be on the medium.
void closeSlot(FileSlot& s) {
  std::int32_t durableRecord = 0;
  if (s.written) {
    const int syncError = syncData(s.fd);
    if (syncError != 0) {
      putBack(s);
      cutBack(s, s.undoOffset + static_cast<off_t>(s.recordLength));
      syncData(s.fd);
      s.written = false;
      releaseSlot(s);
      fatalError(err::syncFailure(syncError));
    }
    s.written = false;
    durableRecord = static_cast<std::int32_t>(s.undoOffset / s.recordLength) + 1;
  }
  const ReleaseErrors errors = releaseSlot(s);
  if (errors.sync != 0) fatalError(err::syncFailure(errors.sync));
  if (errors.close != 0) {
    // The record is on the medium: putting it back now could fail halfway
    // through a descriptor already gone, so it stays, and is said to.
    if (durableRecord > 0 && g_durableButNotClosed != nullptr) g_durableButNotClosed(durableRecord);
    fatalError(err::closeFailure(errors.close));
  }
}

// --- opening ---

Text checkedName(const Text& rawName) {
  if (const std::uint8_t refusal = nameRefusal(rawName)) fatalError(refusal);
  return untilNul(rawName);
}

void checkFreeSlot(int slot) {
  if (slot < 1 || slot > kSlotCount) fatalError(err::BadFileNameOrNumber);
  const FileSlot* s = madeSlot(slot);
  if (s != nullptr && s->open) fatalError(err::FileAlreadyOpen);
}

// How an opening treats a file that is not there, or not the one expected.
struct OpenRule {
  bool createMissing = true;
  const FileIdentity* expected = nullptr;  // only this very file may be opened
};

int createAndOpen(const std::string& path, int flags, SlotKind kind) {
  const int fd = openHost(path, flags | O_CREAT | O_EXCL);
  if (fd >= 0) return fd;
  if (errno != EEXIST) fatalError(err::createRefusal(errno));
  // Someone else created it meanwhile (or it is a dangling link): open that.
  const int again = openHost(path, flags);
  if (again < 0) fatalError(openingRefusal(errno, kind));
  return again;
}

// What the host says of the opened file.
HostFileFacts requireFile(int fd) {
  HostFileFacts facts;
  const int error = factsOfDescriptor(fd, facts) ? openedFileError(facts) : errno;
  if (error != 0) {
    closeFd(fd);
    fatalError(err::transferFailure(error));
  }
  // Only a FIFO or a device ever blocks; a regular file ignores the flag.
  if (!facts.regular) makeBlocking(fd);
  return facts;
}

// What openHostFile returns for a name that resolution found on disk but
// the opening then did not: renamed or removed in between.
constexpr int kVanished = -2;

// The file's descriptor, or -1 when the rule lets a missing file (or, with
// an expected identity, another file) pass without opening anything, or
// kVanished.
int openHostFile(const ResolvedName& resolved, SlotKind kind, const OpenRule& rule,
                 HostFileFacts& facts) {
  const std::string& path = resolved.path;
  const bool existed = resolved.existed;
  int flags = accessFlags(kind);
  if (rule.expected != nullptr) {
    // Checked before opening too, so that a file swapped in is not even
    // opened: by what the resolution just found, where it looked the name
    // up as spelt and found no link.
    if (resolved.facts) {
      facts = *resolved.facts;
    } else if (!factsOfName(path.c_str(), true, facts)) {
      // Gone is gone; a device that cannot tell is a failure to report.
      if (errno == ENOENT || errno == ENOTDIR) return -1;
      fatalError(openingRefusal(errno, kind));
    }
    if (identityOf(facts) != *rule.expected) return -1;
  }
  int fd = openHost(path, flags);
  if (fd < 0 && opensReadOnlyInstead(kind, errno)) {
    flags = O_RDONLY;
    fd = openHost(path, flags);
  }
  // Never created anew under a spelling just seen on disk: the name is
  // resolved again instead.
  if (fd < 0 && existed && (errno == ENOENT || errno == ENOTDIR)) return kVanished;
  if (fd < 0 && !rule.createMissing && (errno == ENOENT || errno == ENOTDIR)) return -1;
  if (fd < 0 && errno != ENOENT) fatalError(openingRefusal(errno, kind));
  if (fd < 0 && kind == SlotKind::LineInput) fatalError(err::FileNotFound);
  if (fd < 0) fd = createAndOpen(path, flags, kind);
  facts = requireFile(fd);
  if (rule.expected != nullptr && identityOf(facts) != *rule.expected) {
    closeFd(fd);
    return -1;
  }
  if (lockedByAnother(fd, (flags & O_ACCMODE) != O_RDONLY)) {
    closeFd(fd);
    fatalError(lockRefusal());
  }
  return fd;
}

// The offset of the first end-of-text byte among the last bytes of the file,
// or the file's end when there is none. Nothing is written.
off_t appendPosition(int fd, off_t size) {
  if (size == 0) return 0;
  const off_t start = std::max<off_t>(0, size - kAppendProbe);
  std::uint8_t bytes[kAppendProbe];
  const ssize_t got = readAt(fd, bytes, static_cast<std::size_t>(size - start), start);
  if (got < 0) {
    const int error = errno;
    closeFd(fd);
    fatalError(err::transferFailure(error));
  }
  const void* mark = std::memchr(bytes, kEndOfText, static_cast<std::size_t>(got));
  if (mark == nullptr) return size;
  return start + (static_cast<const std::uint8_t*>(mark) - bytes);
}

enum class Opening { Opened, NotThere, Vanished };

// The last name resolved to a host path, kept for the openings of that
// name that follow it before the run next waits on the world outside (a
// key, a command): within one step the name is resolved once, and its
// folders are not looked at again. An opening that then finds the file
// gone resolves the name afresh.
struct KeptResolution {
  bool kept = false;
  std::uint64_t waits = 0;
  Text name;
  ResolvedName resolved;
};
KeptResolution g_kept;

ResolvedName resolution(const Text& name) {
  if (g_kept.kept && g_kept.waits == outsideWaits() && g_kept.name == name) {
    ResolvedName again = g_kept.resolved;
    again.facts.reset();  // what the host said then is not what it says now
    return again;
  }
  g_kept.kept = false;
  ResolvedName resolved = resolveDosName(name);
  if (resolved.status == ResolvedName::Status::Ok) {
    g_kept.name = name;
    g_kept.resolved = resolved;
    g_kept.waits = outsideWaits();
    g_kept.kept = true;
  }
  return resolved;
}

Opening openOnce(const Text& name, int slot, SlotKind kind, std::uint32_t recordLength,
                 const OpenRule& rule) {
  const ResolvedName resolved = resolution(name);
  if (resolved.status == ResolvedName::Status::MissingDirectory && rule.expected != nullptr) {
    return Opening::NotThere;
  }
  if (const std::uint8_t refusal = resolutionRefusal(resolved, kind)) fatalError(refusal);
  if (kind == SlotKind::Append && isOpenInSlot(resolved.path)) {
    fatalError(err::FileAlreadyOpen);
  }
  HostFileFacts facts;
  const int fd = openHostFile(resolved, kind, rule, facts);
  if (fd == kVanished) {
    g_kept.kept = false;
    return Opening::Vanished;
  }
  if (fd < 0) return Opening::NotThere;
  const off_t position = kind == SlotKind::Append ? appendPosition(fd, facts.size) : 0;
  FileSlot& s = *madeSlot(slot);
  s.identity = identityOf(facts);
  s.kind = kind;
  s.recordLength = recordLength;
  s.moreData = true;
  s.position = position;
  s.nextBlock = kind == SlotKind::LineInput ? kFirstLineBlock : kFirstBlock;
  s.fd = fd;
  s.open = true;
  return Opening::Opened;
}

// False only where the rule lets a file that is not there pass.
bool openSlot(const Text& name, int slot, SlotKind kind, std::uint32_t recordLength,
              const OpenRule& rule = {}) {
  // A file renamed between its resolution and its opening is looked for
  // again, a few times; one that keeps moving is an access refused.
  constexpr int kAttempts = 3;
  try {
    slotToOpen(slot);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      const Opening opening = openOnce(name, slot, kind, recordLength, rule);
      if (opening != Opening::Vanished) return opening == Opening::Opened;
    }
    fatalError(err::PathFileAccessError);
  } catch (const std::bad_alloc&) {
    fatalError(err::OutOfMemory);
  }
}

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

// The line that starts with `first`, the byte peekByte just gave.
Text collectLine(FileSlot& s, int first) {
  Text line;
  bool afterLf = false;  // a CR right after LFs belongs to the line
  for (int byte = first; byte >= 0; byte = peekByte(s)) {
    if (byte == kCr && !afterLf) {
      ++s.bufferNext;
      if (peekByte(s) == kLf) ++s.bufferNext;
      break;
    }
    if (byte == 0) {
      // The NULs in a row in the block go at once.
      do {
        ++s.bufferNext;
      } while (s.bufferNext < s.bufferEnd && s.block[s.bufferNext] == 0);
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

// --- deleting ---

std::vector<std::string> matchingFiles(const Text& name) {
  std::size_t cut = name.find_last_of("\\/");
  if (cut == Text::npos && name.size() >= 2 && name[1] == ':') cut = 1;
  const Text directoryPart = cut == Text::npos ? Text() : name.substr(0, cut + 1);
  const Text pattern = cut == Text::npos ? name : name.substr(cut + 1);
  if (hasWildcard(directoryPart)) return {};
  const ResolvedName directory = resolveDosName(directoryPart + ".");
  if (directory.status != ResolvedName::Status::Ok) return {};
  std::vector<std::string> found;
  listFolder(directory.path, [&](std::string_view entry) {
    const std::string path = joinPath(directory.path, entry);
    if (matchesDosPattern(entry, pattern) && isOrdinaryFile(path)) found.push_back(path);
    return true;
  });
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> namedFile(const Text& name) {
  const ResolvedName resolved = resolveDosName(name);
  if (resolved.status != ResolvedName::Status::Ok || !isOrdinaryFile(resolved.path)) return {};
  return {resolved.path};
}

void removeFile(const std::string& path) {
  if (const int error = removeName(path.c_str())) fatalError(err::removeRefusal(error));
}

}  // namespace

void openForInput(const Text& name, int slot, const Here& where) {
  LogicCall call(where);
  const Text checked = checkedName(name);
  checkFreeSlot(slot);
  openSlot(checked, slot, SlotKind::LineInput, 0);
}

void openForAppend(const Text& name, int slot, const Here& where) {
  LogicCall call(where);
  const Text checked = checkedName(name);
  checkFreeSlot(slot);
  openSlot(checked, slot, SlotKind::Append, 0);
}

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

FileIdentity fileIdentity(int slot, const Here& where) {
  LogicCall call(where);
  return openedSlot(slot).identity;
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

bool atEnd(int slot, const Here& where) {
  LogicCall call(where);
  FileSlot& s = openedSlot(slot);
  switch (s.kind) {
    case SlotKind::Append:
      fatalError(err::BadFileMode);
    case SlotKind::LineInput:
      return peekByte(s) < 0;
    default:
      return !s.moreData;
  }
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

void close(int slot, const Here& where) {
  LogicCall call(where);
  FileSlot* s = slot < 1 || slot > kSlotCount ? nullptr : madeSlot(slot);
  if (s == nullptr || !s->open) return;
  closeSlot(*s);
}

void closeAll() {
  // A failure reported here ends the run, whose own closeAll goes on with
  // the slots still open.
  forEachMadeSlot([](FileSlot& s) {
    if (s.open) closeSlot(s);
  });
}

void whenDurableButNotClosed(void (*note)(std::int32_t recordNumber)) {
  g_durableButNotClosed = note;
}

void deleteFile(const Text& name, const Here& where) {
  LogicCall call(where);
  const Text checked = untilNul(name);
  if (checked.empty()) fatalError(err::BadFileNameOrNumber);
  const std::vector<std::string> files =
      hasWildcard(checked) ? matchingFiles(checked) : namedFile(checked);
  if (files.empty()) fatalError(err::FileNotFound);
  for (const std::string& path : files) {
    if (isOpenInSlot(path)) fatalError(err::FileAlreadyOpen);
  }
  for (const std::string& path : files) removeFile(path);
}

void closeAllFromSignal() noexcept {
  forEachMadeSlot([](FileSlot& s) {
    const int fd = s.fd.exchange(-1);
    if (fd < 0) return;
    if (s.written.exchange(false)) hostIo().fdatasync(fd);
    hostIo().close(fd);
  });
}

}  // namespace talvik
