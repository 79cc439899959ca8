#include "services/host_io.h"

#include <fcntl.h>
#include <unistd.h>

namespace talvik {
namespace {

// open() is variadic; the table wants a fixed signature.
int hostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// Constant-initialised, so the signal path can use it at any moment.
HostIo g_hostIo = {hostOpen, ::pread, ::pwrite, ::fdatasync, ::close};

}  // namespace

HostIo& hostIo() { return g_hostIo; }

}  // namespace talvik
