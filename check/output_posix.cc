#include "output.h"

#include <unistd.h>

#include <string>

#include "core/whole_io.h"

namespace talvik::check {

// The tool's own whole write: an output that another program left
// non-blocking is waited on while full, so no line is dropped.
void writeLine(std::string_view text) {
  std::string bytes(text);
  bytes += '\n';
  writeWhole(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace talvik::check
