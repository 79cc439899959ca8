// The least a scan or an undelete of a header file can do: the floors the
// real program is measured against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvik::bench {

/// Reads `recordCount` records of `recordLength` bytes from `path` with one
/// pread each; returns the bytes that came, or -1 when the file cannot be read.
std::int64_t readAllRecords(const char* path, std::size_t recordCount, std::size_t recordLength);

/// Reads `path` once from start to end in blocks of 64 KiB; returns the
/// bytes that came, or -1 when the file cannot be read.
std::int64_t readInBlocks(const char* path);

/// Reads `path` whole, then for each of its `recordCount` records clears bit
/// 0 of the byte at `flagOffset` and writes the record back by itself: open
/// write-only, one pwrite, fdatasync, close. False on any failure.
bool rewriteEachRecord(const char* path, std::size_t recordCount, std::size_t recordLength,
                       std::size_t flagOffset);

}  // namespace talvik::bench
