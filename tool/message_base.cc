#include "tool/message_base.h"

#include <cstdint>

#include "services/console/console.h"
#include "core/environment.h"
#include "services/files/files.h"

namespace talvik {
namespace {

constexpr int kSlot = 1;
constexpr auto kFieldLengthRecord = static_cast<std::int32_t>(kBaseDirectoryFieldOffset + 1);

void showFailure(const Text& message) {
  clearScreen();
  writeLine("");
  writeLine(message);
  writeLine("");
  writeLine("");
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

std::optional<Text> locateMessageBase() {
  // The value comes from the tool's own environment: a listing of it written
  // to disk would put every secret in it into a file.
  const Text raValue = raValueFrom(environmentEntries());
  if (raValue.empty()) {
    showFailure(Text(screen::kRaNotSet));
    return std::nullopt;
  }
  const Text configurationPath = configurationName(raValue);
  if (!configurationPresent(configurationPath)) {
    showFailure(Text(screen::kConfigMissing));
    return std::nullopt;
  }
  return normaliseBaseDirectory(readBaseDirectoryField(configurationPath), raValue);
}

}  // namespace talvik
