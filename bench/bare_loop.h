// The least a scan of a header file can do on this design: open the file,
// one positioned read per record, close it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvik::bench {

/// Reads `recordCount` records of `recordLength` bytes from `path` with one
/// pread each; returns the bytes that came, or -1 when the file cannot be read.
std::int64_t readAllRecords(const char* path, std::size_t recordCount, std::size_t recordLength);

}  // namespace talvik::bench
