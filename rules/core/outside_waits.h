// How often the run has waited on the world outside it: for a key, or for
// a command it ran. Between two such waits the run goes on at once; what it
// found on disk (a name's resolution) stands until the next one.
#pragma once

#include <cstdint>

namespace talvik {

inline std::uint64_t g_outsideWaits = 0;

inline void noteOutsideWait() { ++g_outsideWaits; }
inline std::uint64_t outsideWaits() { return g_outsideWaits; }

}  // namespace talvik
