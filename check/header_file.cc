#include "check/header_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "check/file_problems.h"
#include "check/host_file.h"
#include "check/names.h"
#include "check/outcome.h"
#include "services/core/errors.h"
#include "services/files/dos_path.h"
#include "tool/message_header.h"

namespace talvik::check {
namespace {

const std::string kAtScan = "as it opens MSGHDR.BBS";
const std::string kAtUndelete = "at the first Y";
const std::string kBaseAdvice =
    "the base directory in CONFIG.RA, RA or a drive mapping does not lead to the message base";
// Whole records per read, about 64 KiB.
constexpr std::size_t kRecordsPerBlock = 350;

struct Counts {
  std::int64_t headers = 0;
  std::int64_t deleted = 0;
};

std::string quoted(const Report& report, const Text& text) {
  return "\"" + report.dos(text) + "\"";
}

std::string deletedLine(std::int64_t recordNumber, const MessageHeader& header,
                        const Report& report) {
  const HeaderView view = decode(header);
  return "deleted: record " + std::to_string(recordNumber) + ", area " +
         std::to_string(view.area) + ", date " + quoted(report, view.date) + ", time " +
         quoted(report, view.time) + ", from " + quoted(report, view.from) + ", to " +
         quoted(report, view.to) + ", subject " + quoted(report, view.subject);
}

// The scan reads; a conflicting lock is another program's write lock.
bool headerReadable(const Place& place, const ReadOnlyFile& file, Report& report) {
  const Permissions p = permissionsOf(place.path);
  if (!p.readable() || !file.isOpen()) {
    report.problem("you cannot read MSGHDR.BBS; " +
                       stopsWith(openingRefused(p.readable() ? file.error() : p.readError),
                                 kAtScan),
                   "MSGHDR.BBS cannot be read by you: give the user that runs talvik read "
                   "and write permission on it");
    return false;
  }
  if (file.lockedAgainst(false)) {
    report.problem("another program holds a write lock on MSGHDR.BBS; " +
                       stopsWith(err::PermissionDenied, kAtScan),
                   lockFix("MSGHDR.BBS"));
    return false;
  }
  return true;
}

// An undelete opens the file for reading and writing.
void headerWritable(const Place& place, const ReadOnlyFile& file, Report& report) {
  const Permissions p = permissionsOf(place.path);
  if (!p.writable()) {
    report.problem("you cannot write MSGHDR.BBS (" + refusalText(p.writeError) + "); " +
                       stopsWith(openingRefused(p.writeError), kAtUndelete),
                   "MSGHDR.BBS cannot be written by you: give the user that runs talvik "
                   "write permission on it (and copy it first)");
    return;
  }
  if (file.lockedAgainst(true)) {
    report.problem("another program holds a lock on MSGHDR.BBS; " +
                       stopsWith(err::PermissionDenied, kAtUndelete),
                   lockFix("MSGHDR.BBS"));
  }
}

void recordsLine(std::int64_t size, Report& report) {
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
// the scan pads it. False after a read failure, which is reported.
bool listDeleted(const ReadOnlyFile& file, Counts& counts, Report& report) {
  std::vector<std::uint8_t> block(kRecordsPerBlock * kHeaderSize);
  for (std::int64_t offset = 0; offset < file.size();) {
    const ssize_t got = file.readAt(block.data(), block.size(), offset);
    if (got <= 0) {
      const int error = got < 0 ? errno : EIO;
      report.problem("MSGHDR.BBS cannot be read at record " +
                         std::to_string(counts.headers + 1) + " (" + refusalText(error) + "); " +
                         stopsWith(readFailed(error), "there"),
                     "MSGHDR.BBS cannot be read whole: copy what can be read and check the "
                     "medium");
      return false;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += kHeaderSize) {
      MessageHeader header;
      const std::size_t length = std::min(kHeaderSize, static_cast<std::size_t>(got) - at);
      std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), length, header.bytes.begin());
      ++counts.headers;
      if (!isDeleted(header)) continue;
      ++counts.deleted;
      report.line(deletedLine(counts.headers, header, report));
    }
    offset += got;
  }
  return true;
}

}  // namespace

void describeHeaderFile(const Text& headerName, DriveLines& drives, Report& report) {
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
  if (!place.reached()) {
    reportUnreached(place, kAtScan, kBaseAdvice, report);
    return;
  }
  // The scan opens a missing header file for reading, which creates it.
  if (!place.entry.exists) {
    reportMissing("MSGHDR.BBS", place, kAtScan,
                  "talvik would create an empty one at " + report.host(place.path) +
                      " and show \" No messages undeleted\"",
                  "there is no MSGHDR.BBS at " + report.host(place.path) + ": " + kBaseAdvice,
                  report);
    return;
  }
  if (!place.entry.facts.regular) {
    reportNotOrdinary("MSGHDR.BBS", place, kAtScan, kBaseAdvice, report);
    return;
  }
  const ReadOnlyFile file(place.path);
  if (!headerReadable(place, file, report)) return;
  recordsLine(file.size(), report);
  Counts counts;
  if (!listDeleted(file, counts, report)) return;
  report.line("totals: " + std::to_string(counts.headers) + " headers, " +
              std::to_string(counts.deleted) + " deleted");
  if (counts.headers == 0) {
    report.problem("MSGHDR.BBS is empty, so there is nothing to undelete; talvik would show "
                   "\" No messages undeleted\"",
                   "MSGHDR.BBS at " + report.host(place.path) +
                       " is empty, so there is nothing to undelete: if an earlier run left it "
                       "there, remove it and correct the base directory, RA or the drive "
                       "mappings");
  }
  headerWritable(place, file, report);
}

}  // namespace talvik::check
