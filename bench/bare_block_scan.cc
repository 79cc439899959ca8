// bare_block_scan FILE BYTES: the physical floor of a scan as a process:
// the file read once in 64 KiB blocks; exit status 0 when BYTES came.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/bare_loop.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bare_block_scan FILE BYTES\n", stderr);
    return 2;
  }
  const std::int64_t expected = std::strtoll(argv[2], nullptr, 10);
  return talvik::bench::readInBlocks(argv[1]) == expected ? 0 : 1;
}
