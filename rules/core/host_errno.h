// errno values the file services name that a host's C library may lack:
// on Windows they stand for the console's own failures (a drive not ready,
// a media error), mapped from its error codes here.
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

#ifdef _WIN32
/// A Windows error code as the errno value the error tables take.
int errnoOfWindowsError(unsigned long windowsError);
#endif

}  // namespace talvik
