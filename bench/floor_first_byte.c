/* floor_first_byte: the floor of a start: one byte to standard output. */
#include <unistd.h>

int main(void) { return write(1, "\x1b", 1) == 1 ? 0 : 1; }
