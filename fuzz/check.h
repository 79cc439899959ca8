// A broken invariant in a fuzz target: say which and where, then abort, so
// that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace talvik::fuzz {

inline void require(bool holds, const char* invariant,
                    const std::source_location& where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant at %s:%u: %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), invariant);
  std::abort();
}

}  // namespace talvik::fuzz
