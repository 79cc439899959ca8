// A broken invariant in a fuzz target: say which and where, then abort, so
// that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/here.h"

namespace talvik::fuzz {

[[noreturn, gnu::cold, gnu::noinline]] inline void brokenInvariant(const char* invariant,
                                                                    const char* file,
                                                                    unsigned line) {
  std::fprintf(stderr, "broken invariant at %s:%u: %s\n", file, line, invariant);
  std::abort();
}

// The call's file and line come as plain default arguments, as a Here
// would: a location object would be built in memory at every check, which
// made each checking function's frame one the sanitizer guards.
inline void require(bool holds, const char* invariant, const char* file = __builtin_FILE(),
                    unsigned line = __builtin_LINE()) {
  if (!holds) brokenInvariant(invariant, file, line);
}

// Here may be the stand-in for std::source_location in this build: it must
// name the line of the call whose default argument takes it, as require()
// and every service's report do.
constexpr std::uint_least32_t lineOfCall(const Here& where = Here::current()) {
  return where.line();
}
static_assert(lineOfCall() == __LINE__, "Here names the line of its caller");

}  // namespace talvik::fuzz
