#include "core/host_errno.h"

#include <windows.h>

namespace talvik {

// As errno values, so that one table turns a failure into its error number
// on either host: a share or lock conflict is a POSIX lock conflict, a
// write-protected disk a read-only file system, and so on.
int errnoOfWindowsError(unsigned long windowsError) {
  switch (windowsError) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_READY:
      return ENOMEDIUM;
    // A medium the system does not know. A data error, a seek error or a
    // sector not found is a device I/O error like any other.
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME:
      return EMEDIUMTYPE;
    case ERROR_WRITE_FAULT:
      return kErrnoWriteFault;
    case ERROR_OUT_OF_PAPER:
      return kErrnoOutOfPaper;
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return ENXIO;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:              // a write to a pipe its reader closed
    case ERROR_PIPE_NOT_CONNECTED:  // the same, as wine tells it
      return EPIPE;
    default:
      return EIO;  // a read fault, a write fault, a general failure
  }
}

}  // namespace talvik
