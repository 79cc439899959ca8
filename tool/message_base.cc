#include "tool/message_base.h"

#include <cstdint>

#include "services/console/console.h"
#include "services/process/environment.h"
#include "services/files/files.h"
#include "services/run/termination.h"

namespace talvik {
namespace {

constexpr int kSlot = 1;
constexpr std::int32_t kFieldLengthRecord = 996;  // the byte at offset 995

[[noreturn]] void failureScreen(const Text& message) {
  clearScreen();
  writeLine("");
  writeLine(message);
  writeLine("");
  writeLine("");
  endRun();
}

// Appending creates a missing file and changes nothing in an existing one.
bool configurationPresent(const Text& path) {
  openForAppend(path, kSlot);
  close(kSlot);
  openForInput(path, kSlot);
  const bool empty = atEnd(kSlot);
  close(kSlot);
  return !empty;
}

Text readBaseDirectoryField(const Text& path) {
  openRecords(path, kSlot, 1, RecordAccess::ReadOnly);
  std::uint8_t byte = 0;
  readRecord(kSlot, kFieldLengthRecord, &byte, 1);
  const int length = byte;
  Text field;
  for (std::int32_t n = kFieldLengthRecord + 1; n <= kFieldLengthRecord + length; ++n) {
    readRecord(kSlot, n, &byte, 1);
    field += static_cast<char>(byte);
  }
  close(kSlot);
  return field;
}

}  // namespace

Text raValueFrom(const std::vector<std::string>& environment) {
  Text value;
  for (const std::string& entry : environment) {
    const Text upper = upperCase(entry);
    if (upper.rfind("RA=", 0) == 0) value = upper.substr(3);
  }
  return value;
}

Text normaliseBaseDirectory(Text field, const Text& raValue) {
  auto charAt = [&field](std::size_t i) { return i < field.size() ? field[i] : '\0'; };
  if (!field.empty() && field.back() == '\\') field.pop_back();
  if (charAt(1) != ':' && charAt(0) != '\\') field = "\\" + field;
  if (charAt(1) != ':') field = raValue.substr(0, 2) + field;
  if (field.empty() || field.back() != '\\') field += '\\';
  return field;
}

Text locateMessageBase() {
  // The value comes from the tool's own environment: a listing of it written
  // to disk would put every secret in it into a file.
  const Text raValue = raValueFrom(environmentEntries());
  if (raValue.empty()) {
    failureScreen(" REMOTEACCESS enviroment not set up in Autoexec.BAT file");
  }
  const Text configurationPath = raValue + "\\CONFIG.RA";
  if (!configurationPresent(configurationPath)) failureScreen(" CONFIG.RA file missing.");
  return normaliseBaseDirectory(readBaseDirectoryField(configurationPath), raValue);
}

}  // namespace talvik
