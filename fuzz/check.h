// A broken invariant in a fuzz target: say which and where, then abort, so
// that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/here.h"

namespace talvik::fuzz {

inline void require(bool holds, const char* invariant, const Here& where = Here::current()) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant at %s:%u: %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), invariant);
  std::abort();
}

// Here may be the stand-in for std::source_location in this build: it must
// name the line of the call whose default argument takes it, as require()
// and every service's report do.
constexpr std::uint_least32_t lineOfCall(const Here& where = Here::current()) {
  return where.line();
}
static_assert(lineOfCall() == __LINE__, "Here names the line of its caller");

}  // namespace talvik::fuzz
