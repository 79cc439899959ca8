/*
 * Builds message headers and patches header file bytes, so that tests can compare attribute bits
 * before and after an undelete.
 */
#include "tests/support/sample_headers.h"

#include "message_header.h"

namespace talvik::test {

demo::HeaderFields deletedHeader(const std::string& from, const std::string& subject,
                                 std::uint8_t area) {
  return {.from = from, .to = "All", .subject = subject, .area = area, .attribute = 0x03};
}

demo::HeaderFields liveHeader(const std::string& from) {
  return {.from = from, .to = "All", .subject = kLiveHeader.subject, .attribute = 0x02};
}

demo::HeaderFields undeleted(demo::HeaderFields header) {
  // Clears bit 0 alone: 03h becomes 02h, FFh becomes FEh.
  header.attribute = static_cast<std::uint8_t>(header.attribute & ~1u);
  return header;
}

std::string withAttribute(std::string bytes, std::size_t record, std::uint8_t attribute) {
  // Record 1 starts at byte 0; record must be at least 1 and lie within bytes.
  bytes[(record - 1) * kHeaderSize + header_offset::Attribute] = static_cast<char>(attribute);
  return bytes;
}

}  // namespace talvik::test
