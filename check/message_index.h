// The board's index against the headers: whether MSGIDX.BBS and
// MSGTOIDX.BBS say of each header what the header says of itself, and
// whether MSGINFO.BBS counts what the headers hold, by the base's own
// rules; this only words what they find.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index_rules.h"
#include "record_reader.h"
#include "host_file.h"
#include "report.h"
#include "message_header.h"

namespace talvik::check {

/// The index files; a null one is not there and is not compared.
struct IndexFiles {
  const ReadOnlyFile* index = nullptr;    ///< MSGIDX.BBS
  const ReadOnlyFile* toIndex = nullptr;  ///< MSGTOIDX.BBS
  const ReadOnlyFile* info = nullptr;     ///< MSGINFO.BBS
};

/// Takes the headers in file order and reports where the index disagrees:
/// the first few records in a line each, then how many more.
class IndexCheck {
 public:
  IndexCheck(const IndexFiles& files, std::int64_t headers, Report& report);

  /// The next header, record 1 first.
  void add(const MessageHeader& header);
  /// One line where all that was compared agrees; else the totals, and a
  /// problem whose fix is to run ramsg index.
  void finish();

 private:
  const std::uint8_t* nextOf(std::unique_ptr<base::RecordReader>& reader, const char* name);
  std::vector<std::string> differences(const base::IndexComparison::Record& record);
  void fileLength(const ReadOnlyFile* file, const char* name, std::size_t recordSize);
  void compareInfo();

  IndexFiles files_;
  Report& report_;
  base::IndexComparison comparison_;
  std::unique_ptr<base::RecordReader> index_;
  std::unique_ptr<base::RecordReader> toIndex_;
  std::int64_t record_ = 0;
};

}  // namespace talvik::check
