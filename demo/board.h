// Builds test and demo installations: header records from their fields, the
// rest of the message base as the board keeps it, a CONFIG.RA with the base
// directory field, and a stand-in message utility.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "message_header.h"

namespace talvik::demo {

struct HeaderFields {
  std::string from;
  std::string to;
  std::string date = "12-22-26";
  std::string time = "16:05";
  std::string subject;
  std::uint8_t area = 1;
  std::uint8_t attribute = 0;  ///< bit 0 set: deleted
};

/// A header record: the fields in place, the bytes the tool does not read
/// filled with a recognisable pattern so that a rewrite that loses them shows.
MessageHeader buildHeader(const HeaderFields& fields);

/// The bytes of a header file made of `headers`.
std::string headerFileBytes(const std::vector<HeaderFields>& headers);

/// A message as the board keeps it: its header and its text.
struct BoardMessage {
  HeaderFields header;
  std::string text;       ///< lines ended by CR (0Dh), as the board stores them
  bool received = false;  ///< read by its recipient: the header's received bit set
};

/// A message base's files, each file's bytes.
struct MessageBaseFiles {
  std::string headers;  ///< MSGHDR.BBS
  std::string index;    ///< MSGIDX.BBS: number (FFFFh when deleted) and area per header
  std::string toIndex;  ///< MSGTOIDX.BBS: the recipient, "* Deleted *" or "* Received *"
  std::string info;     ///< MSGINFO.BBS: lowest, highest and live count, then 200 area counts
  std::string text;     ///< MSGTXT.BBS: 256-byte blocks, a length byte and the text
};

/// The base holding `messages` as the board writes it: numbered 1, 2, ...
/// in order, each text in blocks of its own that follow the one before,
/// and an index that agrees with the headers.
MessageBaseFiles messageBase(const std::vector<BoardMessage>& messages);

/// A little-endian 16-bit value at `offset` of `bytes`.
void putWord(std::string& bytes, std::size_t offset, std::uint16_t value);

/// A CONFIG.RA of 996 + L bytes or more whose field at offset 995 is `baseDirectory`.
std::string configBytes(const std::string& baseDirectory, std::size_t size = 1200);

/// Writes `bytes` to `path`, replacing the file.
void writeFile(const std::string& path, const std::string& bytes);
/// The whole file, or an empty text when it does not exist.
std::string readFile(const std::string& path);

/// Writes an executable stand-in for the message utility: it appends its
/// arguments as one line to `logPath` and says that it rebuilt the index;
/// --talvik-probe it refuses untouched, as any other program of that name.
void writeStandInUtility(const std::string& path, const std::string& logPath);

}  // namespace talvik::demo
