// One record of MSGHDR.BBS. Only the attribute byte, the area number and the
// five length-prefixed texts mean anything to the tool; every other byte is
// carried through unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/text.h"

namespace talvik {

inline constexpr std::size_t kHeaderSize = 187;

/// Byte offsets within a record.
namespace header_offset {
/// The message number and where its text lies in MSGTXT.BBS (first block,
/// number of blocks), little-endian 16-bit values: talvik carries them
/// through; talvik-check reads them.
inline constexpr std::size_t Number = 0;
inline constexpr std::size_t TextStart = 8;
inline constexpr std::size_t TextBlocks = 10;
inline constexpr std::size_t Attribute = 24;
inline constexpr std::size_t Area = 26;
inline constexpr std::size_t Time = 27;
inline constexpr std::size_t Date = 33;
inline constexpr std::size_t To = 42;
inline constexpr std::size_t From = 78;
inline constexpr std::size_t Subject = 114;
}  // namespace header_offset

struct MessageHeader {
  std::array<std::uint8_t, kHeaderSize> bytes{};
};
static_assert(sizeof(MessageHeader) == kHeaderSize);

/// The display form of a header.
struct HeaderView {
  Text from;
  Text to;
  Text date;
  Text time;
  Text subject;
  int area = 0;
};

bool isDeleted(const MessageHeader& header);
/// The same of a record's bytes where they lie.
inline bool isDeleted(const std::uint8_t* record) {
  return (record[header_offset::Attribute] & 1) != 0;
}
/// A length byte larger than its field runs on into the next fields; every
/// text is cut at the end of the record.
HeaderView decode(const MessageHeader& header);
/// Clears the deleted bit; only for a header that isDeleted.
void clearDeleted(MessageHeader& header);

}  // namespace talvik
