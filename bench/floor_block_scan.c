/* floor_block_scan FILE RECORD_LENGTH FLAG_OFFSET: the floor of a scan:
 * the file read once in 64 KiB blocks, the flag byte of every record that
 * a block holds whole tested in place. Exit status 0 when some bytes came
 * and no record was flagged deleted (bit 0), as in the scan's base. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char block[1 << 16];

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const size_t length = strtoul(argv[2], NULL, 10);
  const size_t flag = strtoul(argv[3], NULL, 10);
  if (length == 0 || flag >= length || length > sizeof block) return 2;
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  size_t kept = 0; /* the start of a record the last block held only in part */
  long long total = 0, deleted = 0;
  for (;;) {
    const ssize_t got = read(fd, block + kept, sizeof block - kept);
    if (got < 0) return 1;
    if (got == 0) break;
    total += got;
    const size_t held = kept + (size_t)got;
    size_t at = 0;
    for (; at + length <= held; at += length) deleted += block[at + flag] & 1;
    kept = held - at;
    memmove(block, block + at, kept);
  }
  close(fd);
  return total > 0 && deleted == 0 ? 0 : 1;
}
