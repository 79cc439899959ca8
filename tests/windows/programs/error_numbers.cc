// Prints, for each Windows error code given, the error number every kind
// of file operation reports for it: "CODE open create read sync close".
// The tests run it under wine and compare with the numbers a sysop knows.
#include <cstdio>
#include <cstdlib>

#include "core/errors.h"
#include "core/host_errno.h"
#include "core/wide.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const unsigned long code = std::strtoul(argv[i], nullptr, 10);
    const int error = talvik::errnoOfWindowsError(code);
    std::printf("%lu %d %d %d %d %d\n", code, talvik::err::openRefusal(error, false),
                talvik::err::createRefusal(error), talvik::err::transferFailure(error),
                talvik::err::syncFailure(error), talvik::err::closeFailure(error));
  }
  return 0;
}
