// The slot table: a slot's state made at its first opening and kept, the
// opening of a name into a slot, the end test, the close.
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
#include "core/outside_waits.h"
#include "core/text.h"
#include "files/dos_names.h"
#include "files/host_io.h"
#include "services/files/slots.h"
#include "services/run/fatal_error.h"

namespace talvik {
namespace file_slots {
namespace {

constexpr off_t kAppendProbe = 128;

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
// The record made durable whose slot then failed to close, until the end
// of the run takes it: 0 for none.
std::atomic<std::int32_t> g_durableButNotClosed{0};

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

}  // namespace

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

namespace {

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

FileIdentity identityOf(const HostFileFacts& facts) { return {facts.device, facts.inode}; }

// Whether the file `path` names is open in a slot, under any name.
bool isOpenInSlot(const std::string& path) {
  HostFileFacts facts;
  if (!factsOfName(path.c_str(), true, facts)) return false;
  bool open = false;
  forEachMadeSlot([&](const FileSlot& s) { open = open || (s.open && s.identity == identityOf(facts)); });
  return open;
}

}  // namespace

// --- slots ---

FileSlot& openedSlot(int slot) {
  FileSlot* s = slot < 1 || slot > kSlotCount ? nullptr : madeSlot(slot);
  if (s == nullptr || !s->open) fatalError(err::BadFileNameOrNumber);
  return *s;
}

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

namespace {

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
    if (durableRecord > 0) g_durableButNotClosed = durableRecord;
    fatalError(err::closeFailure(errors.close));
  }
}

}  // namespace

// --- opening ---

Text checkedName(const Text& rawName) {
  if (const std::uint8_t refusal = nameRefusal(rawName)) fatalError(refusal);
  return Text(untilNul(rawName));
}

void checkFreeSlot(int slot) {
  if (slot < 1 || slot > kSlotCount) fatalError(err::BadFileNameOrNumber);
  const FileSlot* s = madeSlot(slot);
  if (s != nullptr && s->open) fatalError(err::FileAlreadyOpen);
}

namespace {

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

// An opening that may find one very file alone needs no fresh walk along
// the folders after a wait where the name was found as spelt: looked up so
// again, with no link followed, it either is that file, which a walk would
// find again, or is resolved afresh. A part found by its case is not taken
// on trust: a folder or file made meanwhile in the name's own spelling, or
// in a case chosen before it, makes the name lead elsewhere. A lookup the
// host fails is reported as such; one that leads nowhere is for the walk.
std::optional<ResolvedName> keptForIdentity(const Text& name, const FileIdentity& expected,
                                            SlotKind kind) {
  if (!g_kept.kept || g_kept.name != name || !g_kept.resolved.asSpelt) return std::nullopt;
  HostFileFacts facts;
  if (!factsOfName(g_kept.resolved.path.c_str(), false, facts)) {
    if (!notThere(errno)) fatalError(openingRefusal(errno, kind));
    return std::nullopt;
  }
  if (identityOf(facts) != expected) return std::nullopt;
  g_kept.waits = outsideWaits();
  ResolvedName again = g_kept.resolved;
  again.facts = facts;
  return again;
}

Opening openOnce(const Text& name, int slot, SlotKind kind, std::uint32_t recordLength,
                 const OpenRule& rule) {
  std::optional<ResolvedName> kept;
  if (rule.expected != nullptr) kept = keptForIdentity(name, *rule.expected, kind);
  const ResolvedName resolved = kept ? std::move(*kept) : resolution(name);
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

}  // namespace

bool openSlot(const Text& name, int slot, SlotKind kind, std::uint32_t recordLength,
              const OpenRule& rule) {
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


}  // namespace file_slots

using namespace file_slots;

void openForAppend(const Text& name, int slot, const Here& where) {
  LogicCall call(where);
  const Text checked = checkedName(name);
  checkFreeSlot(slot);
  openSlot(checked, slot, SlotKind::Append, 0);
}

FileIdentity fileIdentity(int slot, const Here& where) {
  LogicCall call(where);
  return openedSlot(slot).identity;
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

void close(int slot, const Here& where) {
  LogicCall call(where);
  FileSlot* s = slot < 1 || slot > kSlotCount ? nullptr : madeSlot(slot);
  if (s == nullptr || !s->open) return;
  closeSlot(*s);
}

std::int32_t closeAll() {
  // A failure reported here ends the run, whose own closeAll goes on with
  // the slots still open.
  forEachMadeSlot([](FileSlot& s) {
    if (s.open) closeSlot(s);
  });
  return g_durableButNotClosed.exchange(0);
}

std::int32_t closeAllFromSignal() noexcept {
  forEachMadeSlot([](FileSlot& s) {
    const int fd = s.fd.exchange(-1);
    if (fd < 0) return;
    if (s.written.exchange(false)) hostIo().fdatasync(fd);
    hostIo().close(fd);
  });
  return g_durableButNotClosed.exchange(0);
}

}  // namespace talvik
