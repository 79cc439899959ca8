// The header record: the deleted bit, the decoded fields, the undelete.
#include <algorithm>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "message_header.h"

namespace talvik {
namespace {

// Checks the 187-byte header record in memory: how stored bytes decode into fields, and how the
// deleted bit is read and cleared. The tests start from a patterned, empty or hand-filled record,
// set the bytes that matter and compare the result. The pattern's factor 7 is odd, so no two of
// the 187 bytes are equal and a read at a wrong offset shows.
MessageHeader patterned() {
  MessageHeader header;
  for (std::size_t i = 0; i < kHeaderSize; ++i) header.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return header;
}

TEST(MessageHeader, ClearDeletedChangesOnlyBitZeroOfTheAttribute) {
  for (std::uint8_t attribute : {std::uint8_t{0x01}, std::uint8_t{0xFF}, std::uint8_t{0x43}}) {
    SCOPED_TRACE(int{attribute});
    MessageHeader header = patterned();
    header.bytes[header_offset::Attribute] = attribute;
    const MessageHeader before = header;
    ASSERT_TRUE(isDeleted(header));
    clearDeleted(header);
    // 0x43 must become 0x42 and 0xFF become 0xFE: the other seven bits survive.
    EXPECT_EQ(header.bytes[24], attribute & 0xFE);
    EXPECT_FALSE(isDeleted(header));
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
      if (i != 24) {
        EXPECT_EQ(header.bytes[i], before.bytes[i]) << "byte " << i;
      }
    }
  }
}

TEST(MessageHeader, OnlyBitZeroMeansDeleted) {
  // 0xFE sets every bit except zero, so a check for any nonzero attribute would fail here.
  for (int attribute : {0x00, 0x02, 0x80, 0xFE}) {
    MessageHeader header = patterned();
    header.bytes[header_offset::Attribute] = static_cast<std::uint8_t>(attribute);
    EXPECT_FALSE(isDeleted(header)) << attribute;
  }
}

TEST(MessageHeader, DecodesTheFieldsAtTheirOffsets) {
  MessageHeader header;
  header.bytes[26] = 12;                                      // area
  header.bytes[27] = 5;                                       // time
  // The text follows its length byte: 28 + 5 ends at 33, where the date's length stands.
  std::copy_n("16:05", 5, header.bytes.begin() + 28);
  header.bytes[33] = 8;                                       // date
  std::copy_n("12-22-26", 8, header.bytes.begin() + 34);
  header.bytes[42] = 3;                                       // to
  std::copy_n("All", 3, header.bytes.begin() + 43);
  header.bytes[78] = 4;                                       // from
  std::copy_n("Anna", 4, header.bytes.begin() + 79);
  header.bytes[114] = 2;                                      // subject
  std::copy_n("Hi", 2, header.bytes.begin() + 115);
  const HeaderView view = decode(header);
  EXPECT_EQ(view.area, 12);
  EXPECT_EQ(view.time, "16:05");
  EXPECT_EQ(view.date, "12-22-26");
  EXPECT_EQ(view.to, "All");
  EXPECT_EQ(view.from, "Anna");
  EXPECT_EQ(view.subject, "Hi");
}

TEST(MessageHeader, OversizedLengthsRunOnAndStopAtTheRecordEnd) {
  MessageHeader header = patterned();
  header.bytes[42] = 40;   // recipient: 35 own bytes and 5 of the sender field
  header.bytes[114] = 255; // subject: only 72 bytes remain in the record
  const HeaderView view = decode(header);
  ASSERT_EQ(view.to.size(), 40u);
  // Pattern bytes above 0x7F can be negative as char, so both sides are compared as unsigned
  // bytes.
  EXPECT_TRUE(std::equal(view.to.begin(), view.to.end(), header.bytes.begin() + 43,
                         [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }));
  EXPECT_EQ(static_cast<std::uint8_t>(view.to[35]), header.bytes[78]);  // the sender's length byte
  // The text starts at 115 and 115 + 72 = 187, so the length 255 is cut there.
  ASSERT_EQ(view.subject.size(), 72u);
  EXPECT_EQ(static_cast<std::uint8_t>(view.subject.back()), header.bytes[186]);
}

TEST(MessageHeader, ZeroLengthsAndAreaDecodeEmpty) {
  const HeaderView view = decode(MessageHeader{});
  EXPECT_EQ(view.from, "");
  EXPECT_EQ(view.subject, "");
  EXPECT_EQ(view.area, 0);
}

TEST(MessageHeader, ControlBytesAndHighBytesComeThroughAsStored) {
  demo::HeaderFields fields;
  // The explicit length 6 keeps the zero byte and the Z after it, which a plain C string would
  // lose.
  fields.subject = std::string("A\x0c\x08\xb3\x00Z", 6);
  EXPECT_EQ(decode(demo::buildHeader(fields)).subject, fields.subject);
}

}  // namespace
}  // namespace talvik
