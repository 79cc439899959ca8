// bare_scan FILE RECORDS LENGTH: the bare loop as a process; exit status 0
// when every record came whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/bare_loop.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: bare_scan FILE RECORDS LENGTH\n", stderr);
    return 2;
  }
  const std::size_t records = std::strtoul(argv[2], nullptr, 10);
  const std::size_t length = std::strtoul(argv[3], nullptr, 10);
  const std::int64_t got = talvik::bench::readAllRecords(argv[1], records, length);
  return got == static_cast<std::int64_t>(records * length) ? 0 : 1;
}
