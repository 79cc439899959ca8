// The board's index against the headers: whether MSGIDX.BBS and
// MSGTOIDX.BBS say of each header what the header says of itself, and
// whether MSGINFO.BBS counts what the headers hold.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check/base_files.h"
#include "check/host_file.h"
#include "check/report.h"
#include "tool/base_layout.h"
#include "tool/message_header.h"

namespace talvik::check {

/// The index files; a null one is not there and is not compared.
struct IndexFiles {
  const ReadOnlyFile* index = nullptr;    ///< MSGIDX.BBS
  const ReadOnlyFile* toIndex = nullptr;  ///< MSGTOIDX.BBS
  const ReadOnlyFile* info = nullptr;     ///< MSGINFO.BBS
};

/// The live messages as MSGINFO.BBS counts them.
struct LiveCounts {
  static constexpr int kAreas = base_layout::kAreas;
  std::int64_t count = 0;
  std::uint16_t lowest = 0;
  std::uint16_t highest = 0;
  std::array<std::int64_t, kAreas> perArea{};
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
  void compareRecord(const MessageHeader& header, std::vector<std::string>& differences);
  void compareInfo();
  void fileLength(const ReadOnlyFile* file, const char* name, std::size_t recordSize);

  IndexFiles files_;
  std::int64_t headers_;
  Report& report_;
  std::unique_ptr<RecordReader> index_;
  std::unique_ptr<RecordReader> toIndex_;
  std::int64_t record_ = 0;
  std::int64_t disagreeing_ = 0;     // records whose index entries disagree
  std::int64_t stillDeleted_ = 0;    // live headers the index marks deleted
  std::int64_t fileDifferences_ = 0; // lengths and MSGINFO.BBS
  LiveCounts live_;
};

}  // namespace talvik::check
