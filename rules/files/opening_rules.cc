/*
 * Turns an opening's purpose, its name and the host's errno into an error number, with 0 for no
 * refusal. accessFlags decides the access, and readsFile and writesFile are derived from it. Errno
 * values from a failed resolution and from predictOpening both pass through openingRefusal, so the
 * same errno and purpose give the same number.
 */
#include "files/opening_rules.h"

#include <fcntl.h>

#include <cerrno>

#include "core/errors.h"
#include "files/dos_path.h"

namespace talvik {

int accessFlags(OpenPurpose purpose) {
  switch (purpose) {
    case OpenPurpose::Append:
    case OpenPurpose::RecordReadWrite:
      return O_RDWR;
    case OpenPurpose::RecordWriteOnly:
      return O_WRONLY;
    default:
      return O_RDONLY;
  }
}

bool readsFile(OpenPurpose purpose) { return accessFlags(purpose) != O_WRONLY; }
bool writesFile(OpenPurpose purpose) { return accessFlags(purpose) != O_RDONLY; }

std::uint8_t nameRefusal(std::string_view name) {
  name = untilNul(name);
  if (name.empty()) return err::BadFileNameOrNumber;
  if (hasWildcard(name)) return err::BadFileName;
  return 0;
}

std::uint8_t resolutionRefusal(const ResolvedName& resolved, OpenPurpose purpose) {
  switch (resolved.status) {
    case ResolvedName::Status::Ok:
      return 0;
    case ResolvedName::Status::MissingDirectory:
      return err::PathNotFound;
    case ResolvedName::Status::Refused:
      return err::PathFileAccessError;
    case ResolvedName::Status::Failed:
      // Only this status goes on to resolved.error; the cases above have fixed numbers.
      break;
  }
  return openingRefusal(resolved.error, purpose);
}

std::uint8_t openingRefusal(int hostError, OpenPurpose purpose) {
  return err::openRefusal(hostError, purpose == OpenPurpose::LineInput);
}

bool opensReadOnlyInstead(OpenPurpose purpose, int hostError) {
  return hostError == EROFS && purpose == OpenPurpose::Append;
}

int openedFileError(const HostFileFacts& facts) { return facts.directory ? EISDIR : 0; }

std::uint8_t lockRefusal() { return err::PermissionDenied; }

PredictedOpening predictOpening(const std::string& path, OpenPurpose purpose) {
  PredictedOpening predicted;
  predicted.hostError = accessRefusal(path.c_str(), readsFile(purpose), writesFile(purpose));
  if (opensReadOnlyInstead(purpose, predicted.hostError)) {
    predicted.readOnlyInstead = true;
    // The new errno replaces EROFS, so an append to a readable file on a read-only medium ends
    // with hostError 0.
    predicted.hostError = accessRefusal(path.c_str(), true, false);
  }
  if (predicted.hostError != 0) {
    predicted.errorNumber = openingRefusal(predicted.hostError, purpose);
  }
  return predicted;
}

bool recordWithinLimit(std::int32_t recordNumber, std::uint32_t recordLength) {
  const std::uint64_t offset =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(recordNumber - 1)) * recordLength;
  return recordNumber >= 1 && offset <= kLastRecordOffset;
}

std::int64_t firstRecordPastLimit(std::uint32_t recordLength) {
  // The quotient is the last zero-based index within the limit; adding 1 makes it a record number,
  // and 1 more gives the next record. Length 128 gives 33554431 + 2 = 33554433, which starts at
  // byte 4294967296. recordLength must not be 0.
  return static_cast<std::int64_t>(kLastRecordOffset / recordLength) + 2;
}

}  // namespace talvik
