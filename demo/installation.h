// Builds test and demo installations: header records from their fields, a
// CONFIG.RA with the base directory field, and a stand-in message utility.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/message_header.h"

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

/// A CONFIG.RA of 996 + L bytes or more whose field at offset 995 is `baseDirectory`.
std::string configBytes(const std::string& baseDirectory, std::size_t size = 1200);

/// Writes `bytes` to `path`, replacing the file.
void writeFile(const std::string& path, const std::string& bytes);
/// The whole file, or an empty text when it does not exist.
std::string readFile(const std::string& path);

/// Writes an executable stand-in for the message utility: it appends its
/// arguments as one line to `logPath` and says that it rebuilt the index.
void writeStandInUtility(const std::string& path, const std::string& logPath);

}  // namespace talvik::demo
