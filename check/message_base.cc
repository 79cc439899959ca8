#include "message_base.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base_files.h"
#include "header_file.h"
#include "host_file.h"
#include "message_index.h"
#include "message_text.h"
#include "names.h"
#include "files/opening_rules.h"
#include "message_header.h"

namespace talvik::check {
namespace {

const Text kHeaderFile = "MSGHDR.BBS";

// Each header in file order, as the scan reads them; false after a read
// that failed, which is said.
template <typename Visit>
bool eachHeader(const ReadOnlyFile& file, Report& report, Visit visit) {
  base::RecordReader reader(recordSource(file), kHeaderSize);
  std::int64_t record = 0;
  while (const std::uint8_t* bytes = reader.next()) {
    MessageHeader header;
    std::copy_n(bytes, kHeaderSize, header.bytes.begin());
    visit(++record, header);
  }
  if (reader.error() == 0) return true;
  report.line("note: the rest of the base is not compared: MSGHDR.BBS cannot be read at record " +
              std::to_string(record + 1));
  return false;
}

}  // namespace

void describeMessageBase(const Text& headerName, Report& report) {
  // A name cut at a zero byte in the base directory leaves no folder to
  // find the other files in.
  if (headerName.size() < kHeaderFile.size() ||
      upperCase(headerName.substr(headerName.size() - kHeaderFile.size())) != kHeaderFile) {
    return;
  }
  const Text baseDirectory = headerName.substr(0, headerName.size() - kHeaderFile.size());
  const Place place = placeOf(headerName);
  if (!place.reached() || !place.entry.exists || !place.entry.facts.regular) return;
  const ReadOnlyFile headers(place.path);
  if (!headers.isOpen()) return;
  // A file past the record limit is reported with the header file; what
  // talvik would never reach is not compared.
  const std::int64_t withinLimit =
      (firstRecordPastLimit(kHeaderSize) - 1) * static_cast<std::int64_t>(kHeaderSize);
  if (headers.size() > withinLimit) {
    report.line("note: the rest of the base is not read, as MSGHDR.BBS is larger than talvik "
                "reads");
    return;
  }

  const BaseFile index(baseDirectory, "MSGIDX.BBS", report);
  const BaseFile toIndex(baseDirectory, "MSGTOIDX.BBS", report);
  const BaseFile info(baseDirectory, "MSGINFO.BBS", report);
  const BaseFile texts(baseDirectory, "MSGTXT.BBS", report);
  TextFile text(texts.file(), report);

  IndexCheck check({index.file(), toIndex.file(), info.file()},
                   base::recordsIn(headers.size(), kHeaderSize), report);
  LiveBlocks live;
  const bool whole = eachHeader(headers, report, [&](std::int64_t, const MessageHeader& header) {
    check.add(header);
    if (!isDeleted(header)) live.add(header);
  });
  if (!whole) return;
  check.finish();
  std::int64_t deleted = 0;
  eachHeader(headers, report, [&](std::int64_t record, const MessageHeader& header) {
    if (isDeleted(header) && ++deleted <= kListedAtMost) {
      describeDeletedMessage(record, header, text, live, report);
    }
  });
  if (const std::int64_t rest = deleted - kListedAtMost; rest > 0) {
    report.line("note: " + std::to_string(rest) +
                (rest == 1 ? " more deleted message is not shown"
                           : " more deleted messages are not shown"));
  }
}

}  // namespace talvik::check
