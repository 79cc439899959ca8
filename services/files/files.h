// Numbered files: the tool's only way to touch files. A file is opened under
// a slot number, read by line or by fixed-length record, written by record,
// tested for its end and closed. No operation returns an error: each either
// succeeds or ends the run through fatalError with the failure's number.
#pragma once

#include <cstdint>

#include "core/here.h"
#include "core/text.h"

namespace talvik {

enum class RecordAccess { ReadOnly, WriteOnly, ReadWrite };

/// A file as the host knows it: the same for every name of one file, and
/// another one for a file put in its place.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// Line input: the tool's only caller is the test of whether CONFIG.RA is
/// empty (tool/message_base.cc).
void openForInput(const Text& name, int slot, const Here& where = Here::current());
void openForAppend(const Text& name, int slot, const Here& where = Here::current());
/// `recordLength` -1 selects 128.
void openRecords(const Text& name, int slot, std::int16_t recordLength, RecordAccess access,
                 const Here& where = Here::current());
/// As openRecords, but a file that is not there is not created: the result
/// is false and the slot stays free.
bool openExistingRecords(const Text& name, int slot, std::int16_t recordLength,
                         RecordAccess access, const Here& where = Here::current());
/// As openExistingRecords, and only when `name` still names the very file
/// `expected` identifies: false, with nothing opened, for another file (one
/// moved or linked into its place) and for none.
bool reopenRecords(const Text& name, int slot, std::int16_t recordLength, RecordAccess access,
                   const FileIdentity& expected, const Here& where = Here::current());
/// The identity of the file open in `slot`.
FileIdentity fileIdentity(int slot, const Here& where = Here::current());
/// Reads record `recordNumber` (from 1) into buffer[0..length); a record past
/// the end of the file is no error: the missing bytes become zeros.
void readRecord(int slot, std::int32_t recordNumber, std::uint8_t* buffer, int length,
                const Here& where = Here::current());
/// The records from `recordNumber` on that the read-ahead block of the
/// read-only record slot `slot` holds whole, in place: `count` records of
/// `length` bytes from `bytes`, none past the record limit. Taking one is
/// reading it with readRecord, without the copy; nothing is read or changed
/// here, and a record the block does not hold is for readRecord to read.
struct HeldRecords {
  const std::uint8_t* bytes = nullptr;
  std::int32_t count = 0;
};
HeldRecords heldRecords(int slot, std::int32_t recordNumber, int length,
                        const Here& where = Here::current());
/// A write that fails leaves the file as it was (its length, and inside it
/// every byte, where the slot can read them back) before the report.
void writeRecord(int slot, std::int32_t recordNumber, const std::uint8_t* buffer, int length,
                 const Here& where = Here::current());
bool atEnd(int slot, const Here& where = Here::current());
Text readLine(int slot, const Here& where = Here::current());
/// A slot that is not open is ignored. Closing a slot that had a record
/// written syncs the file's data first; a record that cannot be synced is
/// put back as it was before the failure is reported. One that was synced
/// stays written when the close itself then fails.
void close(int slot, const Here& where = Here::current());
/// Closes every slot that is open. Returns the last record written through
/// a slot (from 1) that was made durable when closing its slot then failed,
/// 0 for none, once: that failure is reported (the report's own end of the
/// run closes the rest with this call, and is told the record).
std::int32_t closeAll();

/// For the termination signals only: syncs written files and closes every
/// slot using async-signal-safe calls alone. Returns what closeAll would.
std::int32_t closeAllFromSignal() noexcept;

}  // namespace talvik
