/*
 * Derives index entries and totals from raw header bytes and judges bytes already on disk against
 * the same headers. The check functions decode an entry, take the matching fields from the header
 * and note how the two differ. IndexComparison runs these checks header by header while gathering
 * its live counts, so totalsOf gives a meaningful answer only after add has seen every header.
 * Entry pointers carry no length here: callers must pass whole records.
 */
#include "index_rules.h"

#include <algorithm>

namespace talvik::base {
namespace {

using base_layout::kAreas;
using base_layout::kDeletedNumber;
using base_layout::kToIndexName;
using base_layout::putWordAt;
using base_layout::wordAt;

// Names as the board matches them: in any letter case.
bool sameName(const Text& a, const Text& b) { return upperCase(a) == upperCase(b); }

bool isReceived(const MessageHeader& header) {
  return (header.bytes[header_offset::Attribute] & base_layout::kReceivedBit) != 0;
}

// The cut matters because decode lets a long length byte run on: a To length of 50 yields 50
// characters, the last 15 from the From field, while an entry holds 35.
Text toFieldOf(const MessageHeader& header) { return decode(header).to.substr(0, kToIndexName); }

}  // namespace

std::uint16_t numberOf(const MessageHeader& header) {
  return wordAt(header.bytes.data() + header_offset::Number);
}

int areaOf(const MessageHeader& header) { return header.bytes[header_offset::Area]; }

IndexEntry expectedIndexEntry(const MessageHeader& header) {
  IndexEntry entry{};
  // Deletion replaces only the number; the area byte stays the header's own, and checkIndexEntry
  // compares it for deleted headers too.
  putWordAt(entry.data(), isDeleted(header) ? kDeletedNumber : numberOf(header));
  entry[2] = static_cast<std::uint8_t>(areaOf(header));
  return entry;
}

Text expectedRecipient(const MessageHeader& header) {
  // Deleted is tested first, so a header with both bits set gets the deleted name.
  if (isDeleted(header)) return Text(base_layout::kDeletedName);
  if (isReceived(header)) return Text(base_layout::kReceivedName);
  return toFieldOf(header);
}

ToIndexEntry toIndexEntry(const Text& name) {
  ToIndexEntry entry{};
  const std::size_t length = std::min(name.size(), kToIndexName);
  // The length byte counts what is copied, not what was given: a 40-character name is stored as 35
  // and its first 35 characters.
  entry[0] = static_cast<std::uint8_t>(length);
  std::copy_n(name.begin(), length, entry.begin() + 1);
  return entry;
}

Text recipientIn(const std::uint8_t* entry) {
  // A length byte above 35 is held to 35, which keeps the read inside the 36-byte entry.
  const std::size_t length = std::min<std::size_t>(entry[0], kToIndexName);
  return Text(reinterpret_cast<const char*>(entry + 1), length);
}

IndexEntryCheck checkIndexEntry(const std::uint8_t* entry, const MessageHeader& header) {
  IndexEntryCheck check;
  check.number = wordAt(entry);
  check.area = entry[2];
  check.expectedNumber = numberOf(header);
  check.expectedArea = areaOf(header);
  const bool deleted = isDeleted(header);
  // At most one number flag is set. For a live header numbered 12, FFFFh sets markedDeleted and 13
  // sets otherNumber; once it is deleted, an entry of 12 sets numberOfDeleted.
  if (!deleted && check.number == kDeletedNumber) {
    check.markedDeleted = true;
  } else if (deleted && check.number != kDeletedNumber) {
    check.numberOfDeleted = true;
  } else if (!deleted && check.number != check.expectedNumber) {
    check.otherNumber = true;
  }
  // Judged apart from the number, so one entry can be wrong in both.
  check.otherArea = check.area != check.expectedArea;
  return check;
}

RecipientCheck checkRecipient(const std::uint8_t* entry, const MessageHeader& header) {
  using Verdict = RecipientCheck::Verdict;
  RecipientCheck check;
  check.held = recipientIn(entry);
  check.to = toFieldOf(header);
  const Text deletedName(base_layout::kDeletedName);
  const bool deleted = isDeleted(header);
  // The two marker names must match exactly; only the To field is compared without regard to case.
  // A live header may hold the received name even when its received bit is clear.
  if (!deleted && check.held == deletedName) {
    check.verdict = Verdict::MarkedDeleted;
  } else if (deleted && check.held != deletedName) {
    check.verdict = Verdict::NotMarkedDeleted;
  } else if (!deleted && check.held != base_layout::kReceivedName &&
             !sameName(check.held, check.to)) {
    check.verdict = Verdict::OtherName;
  }
  return check;
}

void LiveCounts::add(const MessageHeader& header) {
  if (isDeleted(header)) return;
  const std::uint16_t number = numberOf(header);
  // The first live number seeds both ends, as the initial 0 would otherwise stay the lowest.
  // Numbers 7, 3, 9 give 7 to 7, 3 to 7, then 3 to 9.
  lowest = count == 0 ? number : std::min(lowest, number);
  highest = count == 0 ? number : std::max(highest, number);
  ++count;
  const int area = areaOf(header);
  // A live message with an area outside 1 to 200 still raises count, so the area counts may sum to
  // less than it.
  if (area >= 1 && area <= kAreas) ++perArea[static_cast<std::size_t>(area - 1)];
}

bool LiveCounts::fitsInTotals() const {
  return count <= 0xFFFF &&
         std::all_of(perArea.begin(), perArea.end(), [](std::int64_t n) { return n <= 0xFFFF; });
}

Totals totalsIn(const std::uint8_t* bytes) {
  Totals totals;
  totals.lowest = wordAt(bytes);
  totals.highest = wordAt(bytes + 2);
  totals.count = wordAt(bytes + 4);
  for (std::size_t area = 0; area < totals.perArea.size(); ++area) {
    // Area 1 lies at byte 6 and area 200 at byte 404, the last word of the 406 bytes.
    totals.perArea[area] = wordAt(bytes + 6 + 2 * area);
  }
  return totals;
}

InfoBytes totalsBytes(const LiveCounts& live) {
  InfoBytes bytes{};
  putWordAt(bytes.data(), live.lowest);
  putWordAt(bytes.data() + 2, live.highest);
  // The cast keeps 16 bits, so a count of 65,536 would be written as 0; fitsInTotals rules that
  // out beforehand.
  putWordAt(bytes.data() + 4, static_cast<std::uint16_t>(live.count));
  for (std::size_t area = 0; area < live.perArea.size(); ++area) {
    putWordAt(bytes.data() + 6 + 2 * area, static_cast<std::uint16_t>(live.perArea[area]));
  }
  return bytes;
}

TotalsCheck checkTotals(const Totals& totals, const LiveCounts& live) {
  TotalsCheck check;
  // The live count is compared at its full width, so 65,536 live messages do not match a stored 0.
  check.countAgrees = totals.count == live.count;
  // Without a live message there is no lowest or highest number to compare.
  check.rangeAgrees =
      live.count == 0 || (totals.lowest <= live.lowest && totals.highest >= live.highest);
  for (int area = 1; area <= kAreas; ++area) {
    const auto at = static_cast<std::size_t>(area - 1);
    if (totals.perArea[at] != live.perArea[at]) check.areas.push_back(area);
  }
  return check;
}

bool lengthAgrees(std::int64_t size, std::size_t recordSize, std::int64_t headers) {
  return size == headers * static_cast<std::int64_t>(recordSize);
}

IndexComparison::Record IndexComparison::add(const MessageHeader& header,
                                             const std::uint8_t* indexEntry,
                                             const std::uint8_t* toIndexEntry) {
  live_.add(header);
  Record record;
  if (indexEntry != nullptr) record.index = checkIndexEntry(indexEntry, header);
  if (toIndexEntry != nullptr) record.recipient = checkRecipient(toIndexEntry, header);
  // A header counts once even when both its entries disagree. Hidden ones are among these, since a
  // deleted mark on a live header is itself a disagreement.
  if (!record.agrees()) ++disagreeing_;
  if (record.hidden()) ++hidden_;
  return record;
}

bool IndexComparison::lengthOf(std::int64_t size, std::size_t recordSize) {
  // Measured against the header count given at construction, not the number of add calls.
  const bool agrees = lengthAgrees(size, recordSize, headers_);
  if (!agrees) ++fileDifferences_;
  return agrees;
}

std::optional<TotalsCheck> IndexComparison::totalsOf(std::int64_t size, const std::uint8_t* bytes) {
  // A short file is counted as one difference without reading bytes; a longer one is judged by its
  // first 406 bytes alone.
  if (size < static_cast<std::int64_t>(base_layout::kInfoSize)) {
    ++fileDifferences_;
    return std::nullopt;
  }
  TotalsCheck check = checkTotals(totalsIn(bytes), live_);
  if (!check.agrees()) ++fileDifferences_;
  return check;
}

std::string agreementText(const std::vector<std::string>& compared, std::int64_t headers) {
  std::string names;
  for (std::size_t i = 0; i < compared.size(); ++i) {
    // Testing for the first name before the last keeps a single name free of "and"; three names
    // read "A, B and C".
    names += (i == 0 ? "" : i + 1 == compared.size() ? " and " : ", ") + compared[i];
  }
  return names + (compared.size() == 1 ? " agrees" : " agree") + " with the " +
         counted(headers, "header", "headers");
}

std::string counted(std::int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace talvik::base
