/* floor_undelete FILE RECORD_LENGTH FLAG_OFFSET: the floor of an undelete:
 * the file read once, then bit 0 of every record's flag byte cleared by a
 * write of its own: open, pwrite, fdatasync, close. Exit status 0 when
 * every record was written and synced. */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const size_t length = strtoul(argv[2], NULL, 10);
  const size_t flag = strtoul(argv[3], NULL, 10);
  if (length == 0 || flag >= length) return 2;
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 1;
  const size_t size = (size_t)info.st_size;
  unsigned char* bytes = malloc(size + 1);
  if (bytes == NULL) return 1;
  size_t have = 0;
  while (have < size) {
    const ssize_t got = read(fd, bytes + have, size - have);
    if (got <= 0) return 1;
    have += (size_t)got;
  }
  close(fd);
  for (size_t at = 0; at + length <= size; at += length) {
    bytes[at + flag] &= (unsigned char)~1u;
    fd = open(argv[1], O_WRONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    if (pwrite(fd, bytes + at, length, (off_t)at) != (ssize_t)length) return 1;
    if (fdatasync(fd) != 0 || close(fd) != 0) return 1;
  }
  return 0;
}
