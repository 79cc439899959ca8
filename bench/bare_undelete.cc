// bare_undelete FILE RECORDS: the floor of an undelete as a process: every
// record's deleted flag cleared by its own open, pwrite, fdatasync and close;
// exit status 0 when every record was written and synced.
#include <cstdio>
#include <cstdlib>

#include "bench/bare_loop.h"
#include "tool/message_header.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bare_undelete FILE RECORDS\n", stderr);
    return 2;
  }
  const std::size_t records = std::strtoul(argv[2], nullptr, 10);
  const bool done = talvik::bench::rewriteEachRecord(argv[1], records, talvik::kHeaderSize,
                                                     talvik::header_offset::Attribute);
  return done ? 0 : 1;
}
