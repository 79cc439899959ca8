// The slot table that the numbered files share: a slot's state, the
// opening of a name into a slot, and its close. The records and the line
// input read and write through it.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "services/files/files.h"
#include "files/opening_rules.h"

namespace talvik::file_slots {

// What a slot was opened for.
using SlotKind = OpenPurpose;

constexpr int kSlotCount = 255;
// A scan's first read after an opening is small, as the scan resumed after
// a question often meets the next deleted header soon; each further one is
// twice as large, up to 64 KiB. Line input starts smaller still: the tool
// only asks whether a file has a line at all.
constexpr std::size_t kFirstBlock = 4 * 1024;
constexpr std::size_t kFirstLineBlock = 512;
constexpr std::size_t kBlockSize = 64 * 1024;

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
  // Line input: the line being read.
  Text line;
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

/// The open slot `slot`; a slot that is not open is "Bad file name or number".
FileSlot& openedSlot(int slot);

/// Reads until `count` bytes came or the file ended; -1 on a host failure.
ssize_t readAt(int fd, std::uint8_t* buffer, std::size_t count, off_t offset);

struct ReleaseErrors {
  int sync;  // errno values, 0 for none
  int close;
};
/// Syncs the slot's data if a record was written, closes and frees the slot.
ReleaseErrors releaseSlot(FileSlot& s);

/// How an opening treats a file that is not there, or not the one expected.
struct OpenRule {
  bool createMissing = true;
  const FileIdentity* expected = nullptr;  // only this very file may be opened
};
/// The name as it is opened, or the report of why it cannot be.
Text checkedName(const Text& rawName);
void checkFreeSlot(int slot);
/// False only where the rule lets a file that is not there pass.
bool openSlot(const Text& name, int slot, SlotKind kind, std::uint32_t recordLength,
              const OpenRule& rule = {});

// The undo copy of the last record write (records.cc).
/// Writes the bytes the last record write replaced back where they were,
/// as far as the device lets it.
void putBack(FileSlot& s);
/// Takes off what the last record write added beyond the file's old end.
void cutBack(FileSlot& s, off_t recordEnd);

/// The next byte of a line input slot without consuming it, or -1 at the
/// end (line_input.cc).
int peekByte(FileSlot& s);

}  // namespace talvik::file_slots
