/*
 * Turns messages and field values into the bytes of a board's files, and has helpers that put such
 * bytes on disk. messageBase takes each message through textBlocks and buildHeader, sets its
 * number and block range in the header, then derives the index, recipient and totals entries from
 * that finished header, so that the files agree. Texts in a header are a length byte followed by
 * the characters.
 */
#include "board.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "index_rules.h"
#include "layout.h"

namespace talvik::demo {
namespace {

// Text over `capacity` is cut: a 40-byte name in a 35-byte field is stored with length 35. After a
// shorter text the field's other bytes keep the fill from buildHeader.
void putText(MessageHeader& header, std::size_t offset, std::size_t capacity, const std::string& text) {
  const std::size_t length = std::min(text.size(), capacity);
  header.bytes[offset] = static_cast<std::uint8_t>(length);
  std::copy_n(text.begin(), length, header.bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

constexpr std::size_t kBlockSize = base_layout::kTextBlock;
constexpr std::size_t kBlockText = base_layout::kTextBlockText;

// The blocks of one text, at least one, each padded to its full size.
std::string textBlocks(const std::string& text) {
  std::string blocks;
  std::size_t at = 0;
  // The body runs once even for an empty text, which gives one block of length 0. At 255 text
  // bytes a block, 300 bytes become two blocks, of lengths 255 and 45.
  do {
    const std::size_t length = std::min(kBlockText, text.size() - at);
    std::string block(kBlockSize, '\0');
    block[0] = static_cast<char>(length);
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), length, block.begin() + 1);
    blocks += block;
    at += length;
  } while (at < text.size());
  return blocks;
}

template <typename Bytes>
std::string asText(const Bytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// Overwrites two bytes in place, low byte first (1234h is stored as 34h 12h), so `bytes` must
// already reach past offset + 1.
void putWord(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

MessageBaseFiles messageBase(const std::vector<BoardMessage>& messages) {
  MessageBaseFiles files;
  base::LiveCounts live;
  for (std::size_t n = 0; n < messages.size(); ++n) {
    const std::string blocks = textBlocks(messages[n].text);
    MessageHeader header = buildHeader(messages[n].header);
    if (messages[n].received) header.bytes[header_offset::Attribute] |= base_layout::kReceivedBit;
    base_layout::putWordAt(header.bytes.data() + header_offset::Number, static_cast<std::uint16_t>(n + 1));
    // The start is the number of blocks already in files.text, so it is taken before this
    // message's own are appended. Padding keeps the division exact.
    base_layout::putWordAt(header.bytes.data() + header_offset::TextStart,
                           static_cast<std::uint16_t>(files.text.size() / kBlockSize));
    base_layout::putWordAt(header.bytes.data() + header_offset::TextBlocks,
                           static_cast<std::uint16_t>(blocks.size() / kBlockSize));
    // The header is copied out here, so changes to it belong above this line.
    files.headers += asText(header.bytes);
    files.text += blocks;
    // The index as the base's own rules have it.
    files.index += asText(base::expectedIndexEntry(header));
    files.toIndex += asText(base::toIndexEntry(base::expectedRecipient(header)));
    live.add(header);
  }
  files.info = asText(base::totalsBytes(live));
  return files;
}

MessageHeader buildHeader(const HeaderFields& fields) {
  MessageHeader header;
  // The fill goes in first, as it covers the whole record and would wipe the fields. It runs from
  // A0h to C4h and restarts every 37 bytes.
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    header.bytes[i] = static_cast<std::uint8_t>(0xA0 + i % 37);
  }
  header.bytes[header_offset::Attribute] = fields.attribute;
  header.bytes[header_offset::Area] = fields.area;
  putText(header, header_offset::Time, 5, fields.time);
  putText(header, header_offset::Date, 8, fields.date);
  putText(header, header_offset::To, 35, fields.to);
  putText(header, header_offset::From, 35, fields.from);
  putText(header, header_offset::Subject, 72, fields.subject);
  return header;
}

std::string headerFileBytes(const std::vector<HeaderFields>& headers) {
  std::string bytes;
  for (const HeaderFields& fields : headers) {
    const MessageHeader header = buildHeader(fields);
    bytes.append(reinterpret_cast<const char*>(header.bytes.data()), kHeaderSize);
  }
  return bytes;
}

std::string configBytes(const std::string& baseDirectory, std::size_t size) {
  std::string bytes(std::max(size, 996 + baseDirectory.size()), '\0');
  bytes[995] = static_cast<char>(baseDirectory.size());
  std::copy(baseDirectory.begin(), baseDirectory.end(), bytes.begin() + 996);
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The script's probe branch exits before the line that appends to the log, so a probe leaves no
// entry there.
void writeStandInUtility(const std::string& path, const std::string& logPath) {
  writeFile(path,
            "#!/bin/sh\n"
            "# Stand-in for the message base utility. It knows no --talvik-probe,\n"
            "# as a ramsg of someone else's would not, and refuses it untouched.\n"
            "case \"$1\" in --talvik-probe) echo \"ramsg: unknown option $1\" >&2; exit 2;; esac\n"
            "echo \"$*\" >> '" + logPath + "'\n"
            "echo \"ramsg: message base index rebuilt ($*)\"\n");
  ::chmod(path.c_str(), 0755);
}

}  // namespace talvik::demo
