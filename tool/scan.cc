#include "tool/scan.h"

#include "services/console.h"
#include "services/files.h"
#include "tool/message_header.h"

namespace talvik {
namespace {

constexpr int kSlot = 1;
constexpr auto kRecordLength = static_cast<std::int16_t>(kHeaderSize);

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

void undelete(const Text& headerPath, std::int32_t recordNumber, MessageHeader& header) {
  openRecords(headerPath, kSlot, kRecordLength, RecordAccess::WriteOnly);
  clearDeleted(header);
  writeRecord(kSlot, recordNumber, header.bytes.data(), kRecordLength);
  close(kSlot);
}

}  // namespace

std::int32_t scanAndUndelete(const Text& headerPath) {
  std::int32_t recordNumber = 1;
  std::int32_t undeletedCount = 0;
  MessageHeader header;
  for (;;) {
    // Reopened after every question: nothing stays open while the user thinks.
    openRecords(headerPath, kSlot, kRecordLength, RecordAccess::ReadOnly);
    for (;;) {
      if (atEnd(kSlot)) {
        close(kSlot);
        return undeletedCount;
      }
      readRecord(kSlot, recordNumber, header.bytes.data(), kRecordLength);
      if (isDeleted(header)) break;
      ++recordNumber;
    }
    close(kSlot);
    showHeader(decode(header));
    if (askUndelete()) {
      undelete(headerPath, recordNumber, header);
      ++undeletedCount;
    }
    ++recordNumber;
  }
}

}  // namespace talvik
