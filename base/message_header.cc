/*
 * Interprets single fields of a raw header record by their fixed offsets, and clears the deleted
 * bit in place.
 */
#include "message_header.h"

#include <algorithm>

namespace talvik {
namespace {

Text lengthPrefixed(const MessageHeader& header, std::size_t offset) {
  const std::size_t start = offset + 1;
  // The cap is the end of the record, not of the field: Subject text starts at byte 115, so a
  // length byte of 200 yields 72 characters.
  const std::size_t length = std::min<std::size_t>(header.bytes[offset], kHeaderSize - start);
  return Text(reinterpret_cast<const char*>(header.bytes.data() + start), length);
}

}  // namespace

bool isDeleted(const MessageHeader& header) {
  return (header.bytes[header_offset::Attribute] & 1) != 0;
}

HeaderView decode(const MessageHeader& header) {
  HeaderView view;
  view.from = lengthPrefixed(header, header_offset::From);
  view.to = lengthPrefixed(header, header_offset::To);
  view.date = lengthPrefixed(header, header_offset::Date);
  view.time = lengthPrefixed(header, header_offset::Time);
  view.subject = lengthPrefixed(header, header_offset::Subject);
  view.area = header.bytes[header_offset::Area];
  return view;
}

// Subtraction works only while bit 0 is set: 11h becomes 10h, but 10h would become 0Fh and change
// the other flags.
void clearDeleted(MessageHeader& header) { header.bytes[header_offset::Attribute] -= 1; }

}  // namespace talvik
