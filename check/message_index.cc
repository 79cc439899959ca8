/*
 * Walks the index files in step with the headers, one record of each per header, and words the
 * disagreements that the comparison object finds. add() takes each header in file order, moves
 * both readers on and prints a line for the first few records that differ. finish() then checks
 * file lengths and totals and ends with either one line of agreement or one problem with its fix.
 * A file that is absent is a null pointer throughout and is left out. The files must stay open
 * until finish() returns, because it reads their sizes and the totals again.
 */
#include "message_index.h"

#include <cerrno>

#include "base_files.h"
#include "names.h"

namespace talvik::check {
namespace {

using base::counted;
using base_layout::kIndexRecord;
using base_layout::kInfoSize;
using base_layout::kToIndexRecord;
const Text kDeletedName{base_layout::kDeletedName};
// Enough to see what kind of disagreement it is, not a flood for a base of
// 65,535 headers.
constexpr std::int64_t kShownRecords = 10;
// Counted apart from the records: with 8 differing areas, 5 get a line and a last line tells of 3
// more.
constexpr std::size_t kShownAreas = 5;

}  // namespace

// A reader is made only for a file that is there; nextOf() takes a null reader to mean that there
// is nothing to compare.
IndexCheck::IndexCheck(const IndexFiles& files, std::int64_t headers, Report& report)
    : files_(files), report_(report), comparison_(headers) {
  if (files_.index != nullptr) {
    index_ = std::make_unique<base::RecordReader>(recordSource(*files_.index), kIndexRecord);
  }
  if (files_.toIndex != nullptr) {
    toIndex_ = std::make_unique<base::RecordReader>(recordSource(*files_.toIndex), kToIndexRecord);
  }
}

// The entry of this header's record in one index file, the reader dropped
// at a failed read (said once), so the rest goes on.
const std::uint8_t* IndexCheck::nextOf(std::unique_ptr<base::RecordReader>& reader,
                                       const char* name) {
  // A null result can mean no file, the end of the file or a failed read. Only the last sets the
  // reader's error, so a file that merely ends early gives no note here; its length is judged in
  // fileLength().
  if (reader == nullptr) return nullptr;
  const std::uint8_t* entry = reader->next();
  if (entry == nullptr && reader->error() != 0) {
    report_.line(std::string("note: ") + name + " cannot be read at record " +
                 std::to_string(record_) + " (" + refusalText(reader->error()) +
                 "); it is compared up to there");
    // Later calls stop at the null test above, which is what keeps the note from being repeated
    // for each further header.
    reader.reset();
  }
  return entry;
}

void IndexCheck::add(const MessageHeader& header) {
  // Counted up before the reads, so that the first header is record 1 and a read note names the
  // record that failed.
  ++record_;
  // Both readers move on for every header, even once no more lines are shown. Skipping one would
  // pair all later headers with the wrong entries.
  const std::uint8_t* index = nextOf(index_, "MSGIDX.BBS");
  const std::uint8_t* toIndex = nextOf(toIndex_, "MSGTOIDX.BBS");
  const base::IndexComparison::Record record = comparison_.add(header, index, toIndex);
  // The record is handed to the comparison before this test, so the totals in finish() cover
  // records that get no line. With 12 disagreeing records, 10 are shown here and finish() tells of
  // 2 more.
  if (record.agrees() || comparison_.disagreeing() > kShownRecords) return;
  const std::vector<std::string> found = differences(record);
  std::string line = "index: record " + std::to_string(record_) +
                     (isDeleted(header) ? ", deleted: " : ", not deleted: ");
  for (std::size_t i = 0; i < found.size(); ++i) line += (i == 0 ? "" : "; ") + found[i];
  report_.line(line);
}

// One record can differ in several ways at once, and each adds its own phrase; add() joins them
// with semicolons. A part of the record that holds no value is skipped.
std::vector<std::string> IndexCheck::differences(const base::IndexComparison::Record& record) {
  std::vector<std::string> found;
  if (const auto& index = record.index) {
    if (index->markedDeleted) found.push_back("MSGIDX.BBS marks it deleted");
    if (index->numberOfDeleted) {
      found.push_back("MSGIDX.BBS holds number " + std::to_string(index->number) +
                      ", not FFFFh for a deleted one");
    }
    if (index->otherNumber) {
      found.push_back("MSGIDX.BBS holds number " + std::to_string(index->number) + ", the header " +
                      std::to_string(index->expectedNumber));
    }
    if (index->otherArea) {
      found.push_back("MSGIDX.BBS holds area " + std::to_string(index->area) + ", the header " +
                      std::to_string(index->expectedArea));
    }
  }
  if (const auto& recipient = record.recipient) {
    using Found = base::RecipientCheck::Verdict;
    switch (recipient->verdict) {
      case Found::Agrees:
        break;
      case Found::MarkedDeleted:
        found.push_back("MSGTOIDX.BBS holds " + report_.quoted(recipient->held));
        break;
      case Found::NotMarkedDeleted:
        found.push_back("MSGTOIDX.BBS holds " + report_.quoted(recipient->held) + ", not " +
                        report_.quoted(kDeletedName));
        break;
      case Found::OtherName:
        found.push_back("MSGTOIDX.BBS holds " + report_.quoted(recipient->held) + ", the header " +
                        report_.quoted(recipient->to));
        break;
    }
  }
  return found;
}

// Says nothing where the comparison accepts the length. Otherwise it splits the size into whole
// records and a remainder: 25 bytes in records of 10 would read as 2 records and 5 bytes more.
void IndexCheck::fileLength(const ReadOnlyFile* file, const char* name, std::size_t recordSize) {
  if (file == nullptr || comparison_.lengthOf(file->size(), recordSize)) return;
  const std::int64_t whole = file->size() / static_cast<std::int64_t>(recordSize);
  const std::int64_t rest = file->size() % static_cast<std::int64_t>(recordSize);
  std::string line = std::string("index: ") + name + " holds " +
                     counted(whole, "record", "records") + " of " + std::to_string(recordSize) +
                     " bytes";
  if (rest > 0) line += " and " + counted(rest, "byte", "bytes") + " more";
  report_.line(line + " for " + counted(comparison_.headers(), "header", "headers"));
}

void IndexCheck::compareInfo() {
  const ReadOnlyFile* info = files_.info;
  if (info == nullptr) return;
  std::uint8_t bytes[kInfoSize] = {};
  // A file too short for the totals is not read at all and counts as 0 bytes, which is not a read
  // error.
  const ssize_t got =
      info->size() < static_cast<std::int64_t>(kInfoSize) ? 0 : info->readAt(bytes, kInfoSize, 0);
  if (got < 0) {
    report_.line("note: MSGINFO.BBS cannot be read (" + refusalText(errno) +
                 "), so its totals are not compared");
    // Takes the file out of the list that finish() builds afterwards, so the closing line does not
    // claim that the totals were compared.
    files_.info = nullptr;
    return;
  }
  // A file cut short since it was looked at holds no totals either.
  const std::int64_t size = got < static_cast<ssize_t>(kInfoSize) ? got : info->size();
  // The size goes along with the bytes, so a file of another length yields no check and its bytes
  // are not taken for totals.
  const std::optional<base::TotalsCheck> check = comparison_.totalsOf(size, bytes);
  if (!check) {
    report_.line("index: MSGINFO.BBS holds " + counted(info->size(), "byte", "bytes") +
                 ", not the " + std::to_string(kInfoSize) + " of its totals");
    return;
  }
  const base::Totals totals = base::totalsIn(bytes);
  const base::LiveCounts& live = comparison_.live();
  if (!check->countAgrees || !check->rangeAgrees) {
    std::string line = "index: MSGINFO.BBS counts " +
                       counted(totals.count, "live message", "live messages") + ", numbers " +
                       std::to_string(totals.lowest) + " to " + std::to_string(totals.highest) +
                       "; the headers hold " + std::to_string(live.count);
    // With no live header there is no lowest or highest number to show.
    if (live.count > 0) {
      line += ", numbers " + std::to_string(live.lowest) + " to " + std::to_string(live.highest);
    }
    report_.line(line);
  }
  for (std::size_t i = 0; i < check->areas.size() && i < kShownAreas; ++i) {
    const int area = check->areas[i];
    // Areas count from 1 and the array from 0: area 1 is element 0.
    const auto at = static_cast<std::size_t>(area - 1);
    report_.line("index: MSGINFO.BBS counts " +
                 counted(totals.perArea[at], "live message", "live messages") + " in area " +
                 std::to_string(area) + "; the headers hold " + std::to_string(live.perArea[at]));
  }
  if (check->areas.size() > kShownAreas) {
    report_.line("index: MSGINFO.BBS and the headers differ in " +
                 counted(static_cast<std::int64_t>(check->areas.size() - kShownAreas), "more area",
                         "more areas"));
  }
}

// To be called once, after the last add(), since the closing line speaks for all headers.
void IndexCheck::finish() {
  const std::int64_t disagreeing = comparison_.disagreeing();
  if (disagreeing > kShownRecords) {
    report_.line("index: and " +
                 counted(disagreeing - kShownRecords, "more record", "more records") +
                 " whose index entries disagree");
  }
  // The lengths and totals go to the comparison before agrees() and fileDifferences() are asked,
  // so the verdict takes them in.
  fileLength(files_.index, "MSGIDX.BBS", kIndexRecord);
  fileLength(files_.toIndex, "MSGTOIDX.BBS", kToIndexRecord);
  compareInfo();
  std::vector<std::string> compared;
  if (files_.index != nullptr) compared.push_back("MSGIDX.BBS");
  if (files_.toIndex != nullptr) compared.push_back("MSGTOIDX.BBS");
  if (files_.info != nullptr) compared.push_back("MSGINFO.BBS");
  // With no file left to compare, neither agreement nor a problem can be stated.
  if (compared.empty()) return;
  const std::int64_t headers = comparison_.headers();
  if (comparison_.agrees()) {
    report_.line("index: " + base::agreementText(compared, headers));
    return;
  }
  std::string where;
  if (disagreeing > 0)
    where = "at " + std::to_string(disagreeing) + " of " + counted(headers, "header", "headers");
  // Either part may stand alone or both together, as in "at 3 of 120 headers, and in its totals".
  if (comparison_.fileDifferences() > 0)
    where += std::string(where.empty() ? "" : ", and ") + "in its totals";
  const std::int64_t hidden = comparison_.hidden();
  if (hidden > 0) {
    // Live headers still marked deleted get their own wording and go in as the foremost problem,
    // even when other differences exist too; the return keeps the general problem below from being
    // added as well.
    report_.foremostProblem(
        "the index disagrees with MSGHDR.BBS " + where + ": " +
            (hidden == 1 ? "1 header that is not deleted is"
                         : std::to_string(hidden) + " headers that are not deleted are") +
            " still marked deleted there, as after an undelete whose \"ramsg index\" did not "
            "run, so the board still hides " +
            (hidden == 1 ? "that message" : "those messages"),
        "the board's index was not rebuilt after an undelete and still hides " +
            counted(hidden, "message", "messages") + ": " + report_.rebuildAdvice());
    return;
  }
  report_.problem("the index disagrees with MSGHDR.BBS " + where,
                  "the board's index does not agree with MSGHDR.BBS: " + report_.rebuildAdvice());
}

}  // namespace talvik::check
