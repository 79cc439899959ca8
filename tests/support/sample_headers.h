// The sample headers the tests write: two fixed ones, senders and subjects
// of a test's own on the same pattern, and one whose texts hold the bytes a
// terminal would act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "demo/board.h"

namespace talvik::test {

/// A header that is not deleted.
inline const demo::HeaderFields kLiveHeader{.from = "Anna", .to = "All", .subject = "Still here"};
/// A deleted header.
inline const demo::HeaderFields kDeletedHeader{
    .from = "Sysop", .to = "Bert", .subject = "Gone", .attribute = 1};

/// A deleted header from `from` about `subject`, to All, in `area`. Its
/// attribute byte has an upper bit set beside the deleted flag (03h), which
/// an undelete must keep.
demo::HeaderFields deletedHeader(const std::string& from, const std::string& subject,
                                 std::uint8_t area = 1);

/// A header from `from` that is not deleted, to All, with an upper bit set
/// in its attribute byte (02h).
demo::HeaderFields liveHeader(const std::string& from);

/// `header` as an undelete leaves it: the deleted flag cleared, all else kept.
demo::HeaderFields undeleted(demo::HeaderFields header);

/// The bytes of a header file with record `record` (1-based) given
/// `attribute`, all else as in `bytes`.
std::string withAttribute(std::string bytes, std::size_t record, std::uint8_t attribute);

/// Deleted, with an escape sequence, a bell, line ends, a CSI byte and
/// other control bytes in its texts, every attribute bit set.
inline const demo::HeaderFields kHostileHeader{.from = "\x1b[2J",
                                               .to = "Bob\x07",
                                               .subject = "\x01\x82\xb3\x7f\r\n\x9b",
                                               .area = 200,
                                               .attribute = 0xFF};

}  // namespace talvik::test
