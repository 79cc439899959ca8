/*
 * Builds header records and a configuration as byte strings, and writes or reads the files of an
 * installation. headerFileBytes joins the records buildHeader makes, each kHeaderSize bytes long,
 * so record n, counted from 0, starts at n times that size.
 */
#include "demo/installation.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace talvik::demo {
namespace {

void putText(MessageHeader& header, std::size_t offset, std::size_t capacity, const std::string& text) {
  const std::size_t length = std::min(text.size(), capacity);
  header.bytes[offset] = static_cast<std::uint8_t>(length);
  std::copy_n(text.begin(), length, header.bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

}  // namespace

MessageHeader buildHeader(const HeaderFields& fields) {
  MessageHeader header;
  // Filled before the fields are set, since the loop covers every byte of the record.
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
  // The size grows when the directory would not fit. A 13-byte directory puts 13 in byte 995 and
  // its text in 996 to 1008, within the default 1200 bytes.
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
  // A missing or empty file inserts nothing, so `content` stays empty and so does the result.
  content << in.rdbuf();
  return content.str();
}

// `logPath` stands between single quotes in the script: it may hold spaces, but no single quote.
void writeStandInUtility(const std::string& path, const std::string& logPath) {
  writeFile(path,
            "#!/bin/sh\n"
            "# Stand-in for the message base utility.\n"
            "echo \"$*\" >> '" + logPath + "'\n"
            "echo \"ramsg: message base index rebuilt ($*)\"\n");
  ::chmod(path.c_str(), 0755);
}

}  // namespace talvik::demo
