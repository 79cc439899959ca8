/*
 * Builds header files whose bytes can be told apart, and judges what a run made of them.
 * patternedHeaderFile joins patterned records and notes which are deleted; the checks then compare
 * the bytes from before and after a run. unsoundChange goes through the whole file, while
 * undeletedIn and untouchedIn look at one record's attribute byte. Builder and checks share the
 * record size and attribute offset taken from message_header.h.
 */
#include "tests/support/fault_header_file.h"

#include <cstdint>
#include <cstdio>

#include "message_header.h"

namespace talvik::test {
namespace {

constexpr std::size_t kRecord = kHeaderSize;
constexpr std::size_t kAttribute = header_offset::Attribute;

// Upper bits vary too: an undelete must only ever take bit 0 away.
constexpr std::uint8_t kDeletedAttributes[] = {0x01, 0x03, 0x81, 0xFF};
constexpr std::uint8_t kKeptAttributes[] = {0x00, 0x02, 0x80, 0xFE};

// A length byte comes first, then the characters; the rest of the field keeps its filler. The text
// must fit inside the record, or replace would make the record longer.
void putText(std::string& record, std::size_t offset, const std::string& text) {
  record[offset] = static_cast<char>(text.size());
  record.replace(offset + 1, text.size(), text);
}

std::string patternedRecord(std::size_t index, bool deleted) {
  std::string record(kRecord, '\0');
  for (std::size_t i = 0; i < kRecord; ++i) {
    // Neighbouring records differ by 31 (modulo 256) in each filler byte, and the filler repeats
    // after 256 records. The fields below are written over it, so they must come later.
    record[i] = static_cast<char>((index * 31 + i * 7 + 1) & 0xFF);
  }
  const auto variant = index % 4;
  // Index 5 takes variant 1: 0x03 when deleted, 0x02 when kept.
  record[kAttribute] =
      static_cast<char>(deleted ? kDeletedAttributes[variant] : kKeptAttributes[variant]);
  record[header_offset::Area] = static_cast<char>(index & 0xFF);
  const std::string number = std::to_string(index);
  putText(record, header_offset::Time, "12:00");
  putText(record, header_offset::Date, "01-02-95");
  putText(record, header_offset::To, "Reader " + number);
  putText(record, header_offset::From, faultSender(index));
  putText(record, header_offset::Subject, "Subject of message " + number);
  return record;
}

std::size_t wholeRecords(std::size_t length) { return (length + kRecord - 1) / kRecord * kRecord; }

std::string at(std::size_t offset) {
  return " at offset " + std::to_string(offset) + " (record " + std::to_string(offset / kRecord) +
         ", byte " + std::to_string(offset % kRecord) + ")";
}

std::uint8_t byteAt(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint8_t>(bytes[offset]);
}

}  // namespace

std::string faultSender(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "Sender %04zu", index);
  return name;
}

FaultHeaderFile patternedHeaderFile(const std::vector<bool>& deletedFlags, std::size_t tailBytes) {
  FaultHeaderFile file;
  for (std::size_t index = 0; index < deletedFlags.size(); ++index) {
    file.bytes += patternedRecord(index, deletedFlags[index]);
    if (deletedFlags[index]) file.deleted.push_back(index);
  }
  // Three records with a tail of 25 leave two whole records and 25 bytes. The cut record stays
  // listed in `deleted` if its flag was set.
  if (tailBytes > 0 && !deletedFlags.empty())
    file.bytes.resize(file.bytes.size() - kRecord + tailBytes);
  return file;
}

std::string unsoundChange(const std::string& before, const std::string& after) {
  const bool extended = after.size() != before.size();
  // Rounding up cannot give less than before.size(), so a shorter `after` is refused here and the
  // loop below can index both strings.
  if (extended && (before.size() % kRecord == 0 || after.size() != wholeRecords(before.size()))) {
    return "length " + std::to_string(after.size()) + " instead of " +
           std::to_string(before.size());
  }
  for (std::size_t offset = 0; offset < before.size(); ++offset) {
    const std::uint8_t was = byteAt(before, offset);
    const std::uint8_t is = byteAt(after, offset);
    if (is == was) continue;
    if (offset % kRecord != kAttribute) return "byte changed" + at(offset);
    // 0x81 may become 0x80 but not 0x01, and a kept record's 0x80 may not change.
    if ((was & 1) == 0 || is != was - 1) return "attribute byte not merely undeleted" + at(offset);
  }
  for (std::size_t offset = before.size(); offset < after.size(); ++offset) {
    if (after[offset] != '\0') return "byte beyond the old end not zero" + at(offset);
  }
  return "";
}

bool undeletedIn(const std::string& before, const std::string& after, std::size_t index) {
  const std::size_t offset = index * kRecord + kAttribute;
  // A cut record can end before its attribute byte. Both this and untouchedIn then answer false,
  // so false from one does not mean true from the other.
  if (offset >= before.size() || offset >= after.size()) return false;
  return (byteAt(before, offset) & 1) == 1 && byteAt(after, offset) == byteAt(before, offset) - 1;
}

bool untouchedIn(const std::string& before, const std::string& after, std::size_t index) {
  const std::size_t offset = index * kRecord + kAttribute;
  if (offset >= before.size() || offset >= after.size()) return false;
  return byteAt(after, offset) == byteAt(before, offset);
}

}  // namespace talvik::test
