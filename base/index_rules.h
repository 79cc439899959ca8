// The message base's rules, defined once: what MSGIDX.BBS, MSGTOIDX.BBS
// and MSGINFO.BBS hold for a given set of headers, and whether the files
// that are there agree with them. talvik-check reports through these,
// talvik-index writes by them, the demo generator builds its base by them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout.h"
#include "core/text.h"
#include "message_header.h"

namespace talvik::base {

using IndexEntry = std::array<std::uint8_t, base_layout::kIndexRecord>;
using ToIndexEntry = std::array<std::uint8_t, base_layout::kToIndexRecord>;
using InfoBytes = std::array<std::uint8_t, base_layout::kInfoSize>;

std::uint16_t numberOf(const MessageHeader& header);
int areaOf(const MessageHeader& header);

/// The MSGIDX.BBS entry of `header`: its number (FFFFh when it is
/// deleted) and its area.
IndexEntry expectedIndexEntry(const MessageHeader& header);

/// The name MSGTOIDX.BBS keeps for `header`: "* Deleted *" when it is
/// deleted, else "* Received *" when its recipient has read it, else its
/// To field, at most 35 characters.
Text expectedRecipient(const MessageHeader& header);
/// A MSGTOIDX.BBS entry holding `name`: its length, the name, zeros.
ToIndexEntry toIndexEntry(const Text& name);
/// The name a MSGTOIDX.BBS entry holds; bytes after it do not count.
Text recipientIn(const std::uint8_t* entry);

/// What a MSGIDX.BBS entry says of its header, against the header.
struct IndexEntryCheck {
  std::uint16_t number = 0;          ///< as the entry holds it
  int area = 0;                      ///< as the entry holds it
  std::uint16_t expectedNumber = 0;  ///< as the header has it
  int expectedArea = 0;
  bool markedDeleted = false;    ///< a live header's entry holds FFFFh
  bool numberOfDeleted = false;  ///< a deleted header's entry holds a number
  bool otherNumber = false;      ///< a live header's entry holds another number
  bool otherArea = false;
  bool agrees() const { return !markedDeleted && !numberOfDeleted && !otherNumber && !otherArea; }
};
IndexEntryCheck checkIndexEntry(const std::uint8_t* entry, const MessageHeader& header);

/// What a MSGTOIDX.BBS entry says of its header. A live header's entry
/// may hold "* Received *" or its To field in any letter case, as the
/// board matches names.
struct RecipientCheck {
  enum class Verdict { Agrees, MarkedDeleted, NotMarkedDeleted, OtherName };
  Verdict verdict = Verdict::Agrees;
  Text held;  ///< the name the entry holds
  Text to;    ///< the header's To field, as far as the entry could hold it
  bool agrees() const { return verdict == Verdict::Agrees; }
};
RecipientCheck checkRecipient(const std::uint8_t* entry, const MessageHeader& header);

/// The live messages of the headers, as MSGINFO.BBS counts them.
struct LiveCounts {
  std::int64_t count = 0;
  std::uint16_t lowest = 0;  ///< of the live numbers; 0 with none
  std::uint16_t highest = 0;
  std::array<std::int64_t, base_layout::kAreas> perArea{};
  void add(const MessageHeader& header);
  /// Whether MSGINFO.BBS can hold them: no count above 65,535.
  bool fitsInTotals() const;
};

/// MSGINFO.BBS's totals as the file holds them.
struct Totals {
  std::uint16_t lowest = 0;
  std::uint16_t highest = 0;
  std::uint16_t count = 0;
  std::array<std::uint16_t, base_layout::kAreas> perArea{};
};
Totals totalsIn(const std::uint8_t* bytes);
/// The totals of `live`, with the live range as lowest and highest
/// number; only where live.fitsInTotals().
InfoBytes totalsBytes(const LiveCounts& live);

/// Writers differ on the lowest and highest number: the live range, the
/// range of every header in the file (a delete without a pack leaves it),
/// or a highest kept as a watermark. A lowest at or below the lowest live
/// number and a highest at or above the highest live one agree; the live
/// total and each area's count must agree exactly, as they are what shows
/// an index that was not rebuilt.
struct TotalsCheck {
  bool countAgrees = true;
  bool rangeAgrees = true;
  std::vector<int> areas;  ///< the areas (1 to 200) whose counts differ
  bool agrees() const { return countAgrees && rangeAgrees && areas.empty(); }
};
TotalsCheck checkTotals(const Totals& totals, const LiveCounts& live);

/// Whether a file of `size` bytes holds one whole record of `recordSize`
/// per header, no more and no less.
bool lengthAgrees(std::int64_t size, std::size_t recordSize, std::int64_t headers);

/// The whole comparison of the index files with the headers: each header
/// in file order with the entries of its record (null where a file is not
/// compared or holds no such record), then the files' lengths and the
/// totals. talvik-check's verdict and talvik-index's last check are its
/// agrees().
class IndexComparison {
 public:
  explicit IndexComparison(std::int64_t headers) : headers_(headers) {}

  struct Record {
    std::optional<IndexEntryCheck> index;
    std::optional<RecipientCheck> recipient;
    bool agrees() const {
      return (!index || index->agrees()) && (!recipient || recipient->agrees());
    }
    /// A live header that an entry marks deleted: the board hides it.
    bool hidden() const {
      return (index && index->markedDeleted) ||
             (recipient && recipient->verdict == RecipientCheck::Verdict::MarkedDeleted);
    }
  };
  Record add(const MessageHeader& header, const std::uint8_t* indexEntry,
             const std::uint8_t* toIndexEntry);

  /// A file of `size` bytes compared as MSGIDX.BBS or MSGTOIDX.BBS.
  bool lengthOf(std::int64_t size, std::size_t recordSize);
  /// MSGINFO.BBS of `size` bytes whose first bytes are `bytes` (at least
  /// the totals' kInfoSize when size allows); nothing when it is shorter
  /// than its totals, which disagrees.
  std::optional<TotalsCheck> totalsOf(std::int64_t size, const std::uint8_t* bytes);

  std::int64_t headers() const { return headers_; }
  const LiveCounts& live() const { return live_; }
  std::int64_t disagreeing() const { return disagreeing_; }
  std::int64_t hidden() const { return hidden_; }
  /// Lengths and totals that disagree.
  std::int64_t fileDifferences() const { return fileDifferences_; }
  bool agrees() const { return disagreeing_ == 0 && fileDifferences_ == 0; }

 private:
  std::int64_t headers_;
  LiveCounts live_;
  std::int64_t disagreeing_ = 0;
  std::int64_t hidden_ = 0;
  std::int64_t fileDifferences_ = 0;
};

/// "MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 6 headers",
/// naming the files that were compared.
std::string agreementText(const std::vector<std::string>& compared, std::int64_t headers);

/// "1 header", "2 headers".
std::string counted(std::int64_t n, const std::string& one, const std::string& many);

}  // namespace talvik::base
