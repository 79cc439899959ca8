#include "check/message_index.h"

#include <algorithm>
#include <cerrno>

#include "check/names.h"
#include "services/core/text.h"
#include "tool/base_layout.h"

namespace talvik::check {
namespace {

using base_layout::kDeletedNumber;
using base_layout::kIndexRecord;
using base_layout::kInfoSize;
using base_layout::kToIndexRecord;
constexpr std::size_t kNameLength = base_layout::kToIndexName;
const Text kDeletedName{base_layout::kDeletedName};
const Text kReceivedName{base_layout::kReceivedName};
// Enough to see what kind of disagreement it is, not a flood for a base of
// 65,535 headers.
constexpr std::int64_t kShownRecords = 10;
constexpr int kShownAreas = 5;

std::uint16_t numberOf(const MessageHeader& header) {
  return wordAt(header.bytes.data() + header_offset::Number);
}

// Names as the board matches them: in any letter case.
bool sameName(const Text& a, const Text& b) { return upperCase(a) == upperCase(b); }

Text nameOf(const std::uint8_t* record) {
  const std::size_t length = std::min<std::size_t>(record[0], kNameLength);
  return Text(reinterpret_cast<const char*>(record + 1), length);
}

std::string plural(std::int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

IndexCheck::IndexCheck(const IndexFiles& files, std::int64_t headers, Report& report)
    : files_(files), headers_(headers), report_(report) {
  if (files_.index != nullptr) index_ = std::make_unique<RecordReader>(*files_.index, kIndexRecord);
  if (files_.toIndex != nullptr) {
    toIndex_ = std::make_unique<RecordReader>(*files_.toIndex, kToIndexRecord);
  }
}

void IndexCheck::add(const MessageHeader& header) {
  ++record_;
  if (!isDeleted(header)) {
    const std::uint16_t number = numberOf(header);
    live_.lowest = live_.count == 0 ? number : std::min(live_.lowest, number);
    live_.highest = std::max(live_.highest, number);
    ++live_.count;
    const int area = header.bytes[header_offset::Area];
    if (area >= 1 && area <= LiveCounts::kAreas) ++live_.perArea[static_cast<std::size_t>(area - 1)];
  }
  std::vector<std::string> differences;
  compareRecord(header, differences);
  if (differences.empty()) return;
  if (++disagreeing_ > kShownRecords) return;
  std::string line = "index: record " + std::to_string(record_) +
                     (isDeleted(header) ? ", deleted: " : ", not deleted: ");
  for (std::size_t i = 0; i < differences.size(); ++i) {
    line += (i == 0 ? "" : "; ") + differences[i];
  }
  report_.line(line);
}

// The entries of this header's record in each index file, the reader
// dropped at a failed read (said once), so the rest goes on.
void IndexCheck::compareRecord(const MessageHeader& header, std::vector<std::string>& differences) {
  const bool deleted = isDeleted(header);
  const std::uint16_t number = numberOf(header);
  const int area = header.bytes[header_offset::Area];
  bool markedDeleted = false;
  auto nextOf = [&](std::unique_ptr<RecordReader>& reader, const char* name) -> const std::uint8_t* {
    if (reader == nullptr) return nullptr;
    const std::uint8_t* entry = reader->next();
    if (entry == nullptr && reader->error() != 0) {
      report_.line(std::string("note: ") + name + " cannot be read at record " +
                   std::to_string(record_) + " (" + refusalText(reader->error()) +
                   "); it is compared up to there");
      reader.reset();
    }
    return entry;
  };
  if (const std::uint8_t* entry = nextOf(index_, "MSGIDX.BBS")) {
    const std::uint16_t indexed = wordAt(entry);
    if (!deleted && indexed == kDeletedNumber) {
      differences.push_back("MSGIDX.BBS marks it deleted");
      markedDeleted = true;
    } else if (deleted && indexed != kDeletedNumber) {
      differences.push_back("MSGIDX.BBS holds number " + std::to_string(indexed) +
                            ", not FFFFh for a deleted one");
    } else if (!deleted && indexed != number) {
      differences.push_back("MSGIDX.BBS holds number " + std::to_string(indexed) +
                            ", the header " + std::to_string(number));
    }
    if (entry[2] != area) {
      differences.push_back("MSGIDX.BBS holds area " + std::to_string(entry[2]) + ", the header " +
                            std::to_string(area));
    }
  }
  if (const std::uint8_t* entry = nextOf(toIndex_, "MSGTOIDX.BBS")) {
    const Text name = nameOf(entry);
    const Text to = decode(header).to.substr(0, kNameLength);
    if (!deleted && name == kDeletedName) {
      differences.push_back("MSGTOIDX.BBS holds " + report_.quoted(name));
      markedDeleted = true;
    } else if (deleted && name != kDeletedName) {
      differences.push_back("MSGTOIDX.BBS holds " + report_.quoted(name) + ", not " +
                            report_.quoted(kDeletedName));
    } else if (!deleted && name != kReceivedName && !sameName(name, to)) {
      differences.push_back("MSGTOIDX.BBS holds " + report_.quoted(name) + ", the header " +
                            report_.quoted(to));
    }
  }
  if (markedDeleted) ++stillDeleted_;
}

void IndexCheck::fileLength(const ReadOnlyFile* file, const char* name, std::size_t recordSize) {
  if (file == nullptr) return;
  const std::int64_t whole = file->size() / static_cast<std::int64_t>(recordSize);
  const std::int64_t rest = file->size() % static_cast<std::int64_t>(recordSize);
  if (whole == headers_ && rest == 0) return;
  ++fileDifferences_;
  std::string line = std::string("index: ") + name + " holds " +
                     plural(whole, "record", "records") + " of " + std::to_string(recordSize) +
                     " bytes";
  if (rest > 0) line += " and " + plural(rest, "byte", "bytes") + " more";
  report_.line(line + " for " + plural(headers_, "header", "headers"));
}

void IndexCheck::compareInfo() {
  const ReadOnlyFile* info = files_.info;
  if (info == nullptr) return;
  std::uint8_t bytes[kInfoSize] = {};
  const ssize_t got = info->size() < static_cast<std::int64_t>(kInfoSize)
                          ? 0
                          : info->readAt(bytes, kInfoSize, 0);
  if (got < 0) {
    report_.line("note: MSGINFO.BBS cannot be read (" + refusalText(errno) +
                 "), so its totals are not compared");
    files_.info = nullptr;
    return;
  }
  if (got < static_cast<ssize_t>(kInfoSize)) {
    ++fileDifferences_;
    report_.line("index: MSGINFO.BBS holds " + plural(info->size(), "byte", "bytes") +
                 ", not the " + std::to_string(kInfoSize) + " of its totals");
    return;
  }
  const std::uint16_t lowest = wordAt(bytes);
  const std::uint16_t highest = wordAt(bytes + 2);
  const std::uint16_t count = wordAt(bytes + 4);
  // Without a live message there is no lowest or highest number to compare.
  const bool numbersAgree = live_.count == 0 || (lowest == live_.lowest && highest == live_.highest);
  if (count != live_.count || !numbersAgree) {
    ++fileDifferences_;
    std::string line = "index: MSGINFO.BBS counts " + plural(count, "live message", "live messages") +
                       ", numbers " + std::to_string(lowest) + " to " + std::to_string(highest) +
                       "; the headers hold " + std::to_string(live_.count);
    if (live_.count > 0) {
      line += ", numbers " + std::to_string(live_.lowest) + " to " + std::to_string(live_.highest);
    }
    report_.line(line);
  }
  int areas = 0;
  for (int area = 1; area <= LiveCounts::kAreas; ++area) {
    const std::uint16_t counted = wordAt(bytes + 6 + 2 * (area - 1));
    const std::int64_t held = live_.perArea[static_cast<std::size_t>(area - 1)];
    if (counted == held) continue;
    if (++areas <= kShownAreas) {
      report_.line("index: MSGINFO.BBS counts " + plural(counted, "live message", "live messages") +
                   " in area " + std::to_string(area) + "; the headers hold " +
                   std::to_string(held));
    }
  }
  if (areas > kShownAreas) {
    report_.line("index: MSGINFO.BBS and the headers differ in " +
                 plural(areas - kShownAreas, "more area", "more areas"));
  }
  if (areas > 0) ++fileDifferences_;
}

void IndexCheck::finish() {
  if (disagreeing_ > kShownRecords) {
    report_.line("index: and " + plural(disagreeing_ - kShownRecords, "more record", "more records") +
                 " whose index entries disagree");
  }
  fileLength(files_.index, "MSGIDX.BBS", kIndexRecord);
  fileLength(files_.toIndex, "MSGTOIDX.BBS", kToIndexRecord);
  compareInfo();
  std::vector<std::string> compared;
  if (files_.index != nullptr) compared.push_back("MSGIDX.BBS");
  if (files_.toIndex != nullptr) compared.push_back("MSGTOIDX.BBS");
  if (files_.info != nullptr) compared.push_back("MSGINFO.BBS");
  if (compared.empty()) return;
  if (disagreeing_ == 0 && fileDifferences_ == 0) {
    std::string names;
    for (std::size_t i = 0; i < compared.size(); ++i) {
      names += (i == 0 ? "" : i + 1 == compared.size() ? " and " : ", ") + compared[i];
    }
    report_.line("index: " + names + (compared.size() == 1 ? " agrees" : " agree") + " with the " +
                 plural(headers_, "header", "headers"));
    return;
  }
  std::string where;
  if (disagreeing_ > 0) {
    where = "at " + std::to_string(disagreeing_) + " of " + plural(headers_, "header", "headers");
  }
  if (fileDifferences_ > 0) where += std::string(where.empty() ? "" : ", and ") + "in its totals";
  if (stillDeleted_ > 0) {
    const std::string hidden = plural(stillDeleted_, "message", "messages");
    report_.foremostProblem(
        "the index disagrees with MSGHDR.BBS " + where + ": " +
            (stillDeleted_ == 1 ? "1 header that is not deleted is"
                                : std::to_string(stillDeleted_) + " headers that are not deleted are") +
            " still marked deleted there, as after an undelete whose \"ramsg index\" did not "
            "run, so the board still hides " + (stillDeleted_ == 1 ? "that message" : "those messages"),
        "the board's index was not rebuilt after an undelete and still hides " + hidden +
            ": " + report_.rebuildAdvice());
    return;
  }
  report_.problem("the index disagrees with MSGHDR.BBS " + where,
                  "the board's index does not agree with MSGHDR.BBS: " + report_.rebuildAdvice());
}

}  // namespace talvik::check
