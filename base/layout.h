// The board's files beside MSGHDR.BBS, as its own programs keep them
// (little-endian; record n of each index file belongs to header record n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talvik::base_layout {

/// MSGIDX.BBS: the message number (FFFFh when deleted), then the area.
inline constexpr std::size_t kIndexRecord = 3;
inline constexpr std::uint16_t kDeletedNumber = 0xFFFF;

/// MSGTOIDX.BBS: a length-prefixed recipient of up to 35 characters.
inline constexpr std::size_t kToIndexRecord = 36;
inline constexpr std::size_t kToIndexName = kToIndexRecord - 1;
inline constexpr std::string_view kDeletedName = "* Deleted *";
inline constexpr std::string_view kReceivedName = "* Received *";
/// The header's attribute bit that says its recipient has read it.
inline constexpr std::uint8_t kReceivedBit = 0x10;

/// MSGINFO.BBS: lowest and highest number and the live messages, then the
/// live messages of each area 1 to kAreas.
inline constexpr int kAreas = 200;
inline constexpr std::size_t kInfoSize = 6 + 2 * static_cast<std::size_t>(kAreas);
/// The bytes of MSGINFO.BBS whose write lock a program holds while it
/// updates the base: 407 by most, 406 by one older family.
inline constexpr std::int64_t kLockOffsets[] = {407, 406};

/// MSGTXT.BBS: blocks of a length byte and up to 255 bytes of text.
inline constexpr std::size_t kTextBlock = 256;
inline constexpr std::size_t kTextBlockText = kTextBlock - 1;

/// A little-endian 16-bit value.
inline std::uint16_t wordAt(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline void putWordAt(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace talvik::base_layout
