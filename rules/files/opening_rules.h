// Whether an opening of a file succeeds, and with which error number: the
// decisions the file services make at every opening, kept apart so that
// talvik-check asks the same rules of a file without opening it to write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/dos_names.h"
#include "files/host_io.h"

namespace talvik {

enum class OpenPurpose { LineInput, Append, RecordReadOnly, RecordWriteOnly, RecordReadWrite };

/// The host access an opening asks for: O_RDONLY, O_WRONLY or O_RDWR.
int accessFlags(OpenPurpose purpose);
bool readsFile(OpenPurpose purpose);
bool writesFile(OpenPurpose purpose);

/// A name no opening takes, up to its first NUL byte: an empty one, or
/// one with a wildcard. 0 for a name that may be opened.
std::uint8_t nameRefusal(std::string_view name);

/// A name that does not lead to a file, as its resolution says; 0 for one
/// that does.
std::uint8_t resolutionRefusal(const ResolvedName& resolved, OpenPurpose purpose);

/// The error number of an opening that the host refused with `hostError`.
std::uint8_t openingRefusal(int hostError, OpenPurpose purpose);

/// A write-protected medium refuses only writes, and an append slot is
/// never written: such an opening is made again for reading alone.
bool opensReadOnlyInstead(OpenPurpose purpose, int hostError);

/// What the opened file must not be: a folder opens for reading on the
/// host and is refused like any other access refusal (an errno value, 0
/// for none). A device or a pipe is read and written as a file is.
int openedFileError(const HostFileFacts& facts);

/// Another program's lock that the opening would conflict with.
std::uint8_t lockRefusal();

/// What an opening of the existing file `path` for `purpose` meets, asked
/// without opening it: the errno of the refusal (0 for none) and its error
/// number.
struct PredictedOpening {
  int hostError = 0;
  std::uint8_t errorNumber = 0;
  bool readOnlyInstead = false;  ///< opened for reading alone (see above)
};
PredictedOpening predictOpening(const std::string& path, OpenPurpose purpose);

/// Record numbers reach so far: a record must start at or below this byte.
inline constexpr std::uint64_t kLastRecordOffset = UINT32_MAX;
/// Whether record `recordNumber` (from 1) starts within the limit.
bool recordWithinLimit(std::int32_t recordNumber, std::uint32_t recordLength);
/// The first record number that does not.
std::int64_t firstRecordPastLimit(std::uint32_t recordLength);

}  // namespace talvik
