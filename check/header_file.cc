/*
 * Follows the scan of MSGHDR.BBS without changing the file: it resolves the name, opens the file
 * to read, lists the deleted headers and then asks whether an undelete could write. Each stage
 * relies on the one before, so a problem that would stop the scan ends the description there. The
 * listing fills a Counts and the number of bytes read, and the later stages use both: the totals,
 * the record limit and the test for room to grow. One ReadOnlyFile stays open throughout, so size,
 * records and locks are those of the same file even if the name is swapped meanwhile.
 */
#include "header_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "file_problems.h"
#include "host_file.h"
#include "names.h"
#include "outcome.h"
#include "core/errors.h"
#include "core/screen_texts.h"
#include "files/dos_path.h"
#include "files/opening_rules.h"
#include "message_header.h"

namespace talvik::check {
namespace {

// These phrases say when the tool stops; they are handed to stopsWith, so they must read as the
// end of a sentence.
const std::string kAtScan = "as it opens MSGHDR.BBS";
const std::string kAtUndelete = "at the first Y";
const std::string kBaseAdvice =
    "the base directory in CONFIG.RA, RA or a drive mapping does not lead to the message base";
// Whole records per read, about 64 KiB.
constexpr std::size_t kRecordsPerBlock = 350;

// `headers` includes a partial last record and doubles as the number of the record at hand,
// counted from 1.
struct Counts {
  std::int64_t headers = 0;
  std::int64_t deleted = 0;
  bool partialLastDeleted = false;  // an undelete of it must grow the file
};

std::string deletedLine(std::int64_t recordNumber, const MessageHeader& header,
                        const Report& report) {
  const HeaderView view = decode(header);
  return "deleted: record " + std::to_string(recordNumber) + ", area " +
         std::to_string(view.area) + ", date " + report.quoted(view.date) + ", time " +
         report.quoted(view.time) + ", from " + report.quoted(view.from) + ", to " +
         report.quoted(view.to) + ", subject " + report.quoted(view.subject);
}

// The scan reads; a conflicting lock is another program's write lock.
bool headerReadable(const Place& place, const ReadOnlyFile& file, Report& report) {
  const ToolOpening scan{"MSGHDR.BBS", kAtScan,
                         predictOpening(place.path, OpenPurpose::RecordReadOnly),
                         "MSGHDR.BBS cannot be read by you: give the user that runs talvik read "
                         "and write permission on it",
                         false, "a write lock"};
  return !reportOpeningRefused(scan, file, report);
}

// Undeleting a partial last record writes the whole record, so the file
// grows to whole records: the medium must have room for what that adds
// beyond the units the file takes already.
void roomToGrow(const Place& place, const ReadOnlyFile& file, const Counts& counts,
                Report& report) {
  // Needs the final counts of a listing that ran to its end. Without a deleted partial record an
  // undelete adds no bytes, and only a regular file has a size to grow from.
  if (!counts.partialLastDeleted || !file.facts().regular) return;
  const std::optional<MediumRoom> room = roomOn(place.path);
  // A unit size of 0 would make the rounding below divide by zero.
  if (!room || room->unitBytes == 0) return;
  const auto size = static_cast<std::uint64_t>(file.size());
  // `headers` counts the partial record as one, so the product is the size once that record is
  // whole: 400 bytes are 2 records and 26 bytes, so 3 headers, and 3 * 187 = 561.
  const std::uint64_t grown = static_cast<std::uint64_t>(counts.headers) * kHeaderSize;
  const auto units = [&room](std::uint64_t bytes) {
    return (bytes + room->unitBytes - 1) / room->unitBytes;
  };
  // Compares units, not bytes, because the last unit may have space to spare. From 400 to 561
  // bytes, units of 512 go from 1 to 2, so one must be free; units of 4096 stay at 1, and even a
  // full medium will do.
  if (units(grown) - units(size) <= room->freeUnits) return;
  report.problem("undeleting record " + std::to_string(counts.headers) +
                     ", the partial last one, makes MSGHDR.BBS " + std::to_string(grown - size) +
                     " bytes longer, and its medium has no room for them; " +
                     stopsWith(err::DiskFull, "at the Y for record " +
                                                  std::to_string(counts.headers)),
                 "the medium of MSGHDR.BBS at " + report.host(place.path) +
                     " is full: make room on it, then run talvik");
}

// An undelete opens the file for reading and writing.
void headerWritable(const Place& place, const ReadOnlyFile& file, const Counts& counts,
                    Report& report) {
  // Asked apart from the scan's opening, since a file that can be read may still refuse to be
  // written.
  const PredictedOpening undelete = predictOpening(place.path, OpenPurpose::RecordReadWrite);
  if (undelete.hostError != 0) {
    const WriteRefusal refusal = writeRefusal(
        "MSGHDR.BBS", place, undelete.hostError, report,
        {"you cannot write MSGHDR.BBS (" + refusalText(undelete.hostError) + ")",
         "MSGHDR.BBS cannot be written by you: give the user that runs talvik write "
         "permission on it (and copy it first)"});
    report.problem(refusal.what + "; " + stopsWith(undelete.errorNumber, kAtUndelete),
                   refusal.fix);
    return;
  }
  // The fix for reading is left empty because reportLockMet takes its fix from lockFix. With
  // `writing` true, another program's read lock conflicts too.
  if (reportLockMet({"MSGHDR.BBS", kAtUndelete, undelete, {}, true, "a lock"}, file, report)) {
    return;
  }
  roomToGrow(place, file, counts, report);
}

// The bytes that talvik's scan reads at most: every record that starts
// within the record limit. A file that holds them all makes the scan go on
// to the first record past the limit.
std::int64_t bytesWithinRecordLimit() {
  // The record before the first one past the limit is the last that counts, and it counts whole.
  // Were record 4 the first past the limit, this would give 3 * 187 = 561 bytes.
  return (firstRecordPastLimit(kHeaderSize) - 1) * static_cast<std::int64_t>(kHeaderSize);
}

void recordLimitProblem(const Place& place, Report& report) {
  report.problem("MSGHDR.BBS holds more than record numbers reach (a record must start at or "
                 "below byte " + std::to_string(kLastRecordOffset) + ", 4 GiB); " +
                     stopsWith(err::BadRecordNumber,
                               "as it reads record " +
                                   std::to_string(firstRecordPastLimit(kHeaderSize))),
                 "MSGHDR.BBS at " + report.host(place.path) +
                     " is larger than the 4 GiB that talvik can read: pack the base with the "
                     "board's own tools first");
}

void recordsLine(std::int64_t size, Report& report) {
  // 400 bytes give 2 whole records and a tail of 26. The totals line later counts that tail as a
  // header, so it says 3 where this line says 2.
  const std::int64_t whole = size / static_cast<std::int64_t>(kHeaderSize);
  const std::int64_t tail = size % static_cast<std::int64_t>(kHeaderSize);
  std::string line = "records: " + std::to_string(whole) + " of 187 bytes";
  if (tail > 0) {
    line += ", and a partial last record of " + std::to_string(tail) +
            " bytes, read as if padded with zero bytes";
  }
  report.line(line);
}

// Every record in file order, the partial last one padded with zeros as
// the scan pads it, up to the record limit; a device is read until it
// ends, as the scan reads it. False after a read failure, which is
// reported. `read` is what came.
bool listDeleted(const ReadOnlyFile& file, bool device, Counts& counts, std::int64_t& read,
                 Report& report) {
  // The block holds whole records, 350 * 187 = 65,450 bytes, so no record is split between two
  // reads.
  std::vector<std::uint8_t> block(kRecordsPerBlock * kHeaderSize);
  // A file's limit is its size at the opening, so records appended during the listing are left
  // out. A device has no such size and is bounded by the record limit alone.
  const std::int64_t limit =
      device ? bytesWithinRecordLimit() : std::min(file.size(), bytesWithinRecordLimit());
  for (std::int64_t offset = 0; offset < limit;) {
    // The last read is cut to what remains: 70,000 bytes are asked for as 65,450 and then 4,550.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), limit - offset));
    const ssize_t got = file.readAt(block.data(), wanted, offset);
    // Nothing more is the end of the file, as the scan meets it: one made
    // shorter meanwhile ends there.
    if (got == 0) break;
    if (got < 0) {
      // Saved at once, because the calls that build the report may overwrite errno.
      const int error = errno;
      // Only the records of earlier blocks are counted so far, so the next number is the first
      // record of the block that failed.
      report.problem("MSGHDR.BBS cannot be read at record " +
                         std::to_string(counts.headers + 1) + " (" + refusalText(error) + "); " +
                         stopsWith(readFailed(error), "there"),
                     "MSGHDR.BBS cannot be read whole: copy what can be read and check the "
                     "medium");
      return false;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += kHeaderSize) {
      // A new header for every record: a partial one fills only `length` bytes, and a reused
      // header would show the previous record's bytes in the rest.
      MessageHeader header;
      const std::size_t length = std::min(kHeaderSize, static_cast<std::size_t>(got) - at);
      std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), length, header.bytes.begin());
      ++counts.headers;
      if (!isDeleted(header)) continue;
      // Only the last record can be short, so a whole deleted record sets this to false, and it
      // ends true only if the partial one is itself deleted.
      counts.partialLastDeleted = length < kHeaderSize;
      // The count is raised before the comparison, so it goes on past kListedAtMost when lines are
      // no longer written.
      if (++counts.deleted <= kListedAtMost) {
        report.line(deletedLine(counts.headers, header, report));
      }
    }
    // `read` moves only after a block has been gone through, so after a failure or an early end it
    // holds just the bytes that came.
    offset += got;
    read = offset;
  }
  return true;
}

}  // namespace

void describeHeaderFile(const Text& headerName, DriveLines& drives, Report& report) {
  // An empty name and a wildcard are settled before placeOf, so neither is ever looked up on the
  // host.
  if (headerName.empty()) {
    report.problem("the header file's name is empty (the base directory begins with a zero "
                   "byte); " + stopsWith(err::BadFileNameOrNumber, kAtScan),
                   "the base directory in CONFIG.RA is not a directory: RA or CONFIG.RA is not "
                   "the board's");
    return;
  }
  if (hasWildcard(headerName)) {
    report.problem("the base directory holds a wildcard; " + stopsWith(err::BadFileName, kAtScan),
                   "the base directory in CONFIG.RA holds a * or ?: RA or CONFIG.RA is not "
                   "the board's");
    return;
  }
  const Place place = placeOf(headerName);
  drives.showDriveOf(headerName);
  report.line(placeLine("MSGHDR.BBS", place, report));
  // The entry's facts are consulted only for a name that resolved; until then there is no host
  // file to speak of.
  if (!place.reached()) {
    reportUnreached(place, kAtScan, kBaseAdvice, report);
    return;
  }
  // The scan opens a missing header file for reading, which creates it.
  if (!place.entry.exists) {
    reportMissing("MSGHDR.BBS", place, kAtScan,
                  "talvik would create an empty one at " + report.host(place.path) +
                      " and show " + screen::quoted(screen::kNoneUndeleted),
                  "there is no MSGHDR.BBS at " + report.host(place.path) + ": " + kBaseAdvice,
                  report);
    return;
  }
  // A device is read as a file is, as the scan reads it.
  const bool device = place.entry.facts.deviceFile;
  if (!place.entry.facts.regular && !device) {
    reportNotOrdinary("MSGHDR.BBS", place, kAtScan, kBaseAdvice, report);
    return;
  }
  // Opened only once the kind is known to be a regular file or a device. headerReadable then
  // reports a failed opening, so the size and the reads below have an open file behind them.
  const ReadOnlyFile file(place.path);
  if (!headerReadable(place, file, report)) return;
  if (device) {
    report.line("records: read from the device until it ends, as talvik reads them");
  } else {
    recordsLine(file.size(), report);
  }
  Counts counts;
  std::int64_t read = 0;
  const bool whole = listDeleted(file, device, counts, read, report);
  // With 1003 deleted headers `rest` is 3; at 1000 or fewer it is not positive and no note
  // appears. This comes before the test of `whole`, so the note is given after a failed read too.
  if (const std::int64_t rest = counts.deleted - kListedAtMost; rest > 0) {
    report.line("note: " + std::to_string(rest) +
                (rest == 1 ? " more deleted header is not listed; talvik asks about it too"
                           : " more deleted headers are not listed; talvik asks about each of "
                             "them"));
  }
  // The failure is already reported, and totals of a part would pass for those of the whole file.
  if (!whole) return;
  if (!device && read < file.size()) {
    report.line("note: MSGHDR.BBS ended after " + std::to_string(read) + " of its " +
                std::to_string(file.size()) +
                " bytes: another program made it shorter while it was read");
  }
  report.line("totals: " + std::to_string(counts.headers) +
              (counts.headers == 1 ? " header, " : " headers, ") +
              std::to_string(counts.deleted) + " deleted");
  // Reaching the limit exactly is enough, since the scan then goes on to a record it cannot
  // address. The undelete tests are skipped, as the scan stops before any question.
  if (read >= bytesWithinRecordLimit()) {
    recordLimitProblem(place, report);
    return;
  }
  // An empty file does not end the description: whether it could be written is still tested below.
  if (counts.headers == 0) {
    report.problem("MSGHDR.BBS is empty, so there is nothing to undelete; talvik would show " +
                       screen::quoted(screen::kNoneUndeleted),
                   "MSGHDR.BBS at " + report.host(place.path) +
                       " is empty, so there is nothing to undelete: if an earlier run left it "
                       "there, remove it and correct the base directory, RA or the drive "
                       "mappings");
  }
  // Comes last because the test for room uses the finished counts. It runs even if no header is
  // deleted.
  headerWritable(place, file, counts, report);
}

}  // namespace talvik::check
