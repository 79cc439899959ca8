// errno values the file services name that a host's C library may lack:
// on Windows they stand for the console's own failures (a drive not ready,
// a media error), mapped from its error codes.
#pragma once

#include <cerrno>

#ifndef ENOMEDIUM
#define ENOMEDIUM 1123
#endif
#ifndef EMEDIUMTYPE
#define EMEDIUMTYPE 1124
#endif
#ifndef EDQUOT
#define EDQUOT 1122
#endif

namespace talvik {

// No C library has a name for these; only the Windows host reports them
// (a device's write fault, a printer out of paper).
inline constexpr int kErrnoWriteFault = 1125;
inline constexpr int kErrnoOutOfPaper = 1126;

}  // namespace talvik
