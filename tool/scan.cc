#include "tool/scan.h"

#include "services/console/console.h"
#include "services/files/files.h"
#include "message_header.h"
#include "tool/run_notes.h"

namespace talvik {
namespace {

constexpr int kSlot = 1;
constexpr auto kRecordLength = static_cast<std::int16_t>(kHeaderSize);

}  // namespace

void showHeader(const HeaderView& view) {
  clearScreen();
  writeLine("");
  writeLine("");
  writeText(" From : ");
  writeLine(view.from);
  writeText(" To   : ");
  writeLine(view.to);
  writeText(" Date : ");
  writeLine(view.date);
  writeText(" Time : ");
  writeLine(view.time);
  writeText(" Subject : ");
  writeLine(view.subject);
  writeText(" Message area #");
  writeNumber(view.area);
  endLine();
  writeLine("");
  writeLine("  Undelete ?");
}

// Only Y and N decide, in either case; every other key is ignored unechoed.
bool askUndelete() {
  for (;;) {
    const Text key = upperCase(pollKey());
    if (key == "Y") return true;
    if (key == "N") return false;
    if (key.empty()) awaitKey();
  }
}

namespace {

// The copy shown is written back only over itself: over another header or
// into another file if another program packed, replaced, moved or changed
// the file during the question. Then nothing is written, and it is noted.
bool undelete(const Text& headerPath, std::int32_t recordNumber, MessageHeader& header,
              const FileIdentity& scanned) {
  if (!reopenRecords(headerPath, kSlot, kRecordLength, RecordAccess::ReadWrite, scanned)) {
    return noteNotWritten(recordNumber, NotWritten::FileMoved);
  }
  MessageHeader now;
  readRecord(kSlot, recordNumber, now.bytes.data(), kRecordLength);
  const bool unchanged = now.bytes == header.bytes;
  if (unchanged) {
    clearDeleted(header);
    writeRecord(kSlot, recordNumber, header.bytes.data(), kRecordLength);
  }
  close(kSlot);
  return unchanged || noteNotWritten(recordNumber, NotWritten::HeaderChanged);
}

}  // namespace

std::int32_t scanAndUndelete(const Text& headerPath) {
  std::int32_t recordNumber = 1;
  std::int32_t undeletedCount = 0;
  MessageHeader header;
  // A missing file is created empty at the start only: one that another
  // program took away during a question is not made anew; the scan ends.
  openRecords(headerPath, kSlot, kRecordLength, RecordAccess::ReadOnly);
  for (;;) {
    for (;;) {
      if (atEnd(kSlot)) {
        close(kSlot);
        return undeletedCount;
      }
      // The records the read-ahead block holds are tested where they lie;
      // only a deleted one, or one the block does not hold, is read out.
      const HeldRecords held = heldRecords(kSlot, recordNumber, kRecordLength);
      std::int32_t live = 0;
      while (live < held.count && !isDeleted(held.bytes + live * kHeaderSize)) ++live;
      recordNumber += live;
      if (held.count > 0 && live == held.count) continue;
      readRecord(kSlot, recordNumber, header.bytes.data(), kRecordLength);
      if (isDeleted(header)) break;
      ++recordNumber;
    }
    const FileIdentity scanned = fileIdentity(kSlot);
    close(kSlot);
    showHeader(decode(header));
    if (askUndelete() && undelete(headerPath, recordNumber, header, scanned)) ++undeletedCount;
    ++recordNumber;
    // Reopened after every question: nothing stays open while the user thinks.
    if (!openExistingRecords(headerPath, kSlot, kRecordLength, RecordAccess::ReadOnly)) {
      noteScanEnded(recordNumber - 1);
      return undeletedCount;
    }
  }
}

}  // namespace talvik
