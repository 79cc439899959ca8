/*
 * Turns errno values into the numbers of the run's errors, and those numbers into message text.
 * One classifier recognises device and disk failures that mean the same in any operation. The
 * open, create, transfer, sync and close mappings each consult it and then judge the remaining
 * codes by what was being attempted, so one errno can give different numbers. No state is kept; a
 * caller passes the errno value in.
 */
#include "core/errors.h"

#include <cerrno>
#include <utility>

#include "core/host_errno.h"

namespace talvik::err {
namespace {

// The numbers have gaps, so they are searched for, not used as an index. The texts are literals,
// so a view of one stays valid for the whole run.
constexpr std::pair<std::uint8_t, std::string_view> kMessages[] = {
    {2, "Syntax error"},
    {3, "Return without call"},
    {4, "Out of data"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No resume point"},
    {20, "Resume without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "No matching case"},
    {40, "Variable required"},
    {50, "Field overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "Field layout active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
};

}  // namespace

std::string_view message(std::uint8_t number) {
  for (const auto& [n, text] : kMessages) {
    if (n == number) return text;
  }
  return "Unprintable error";
}

// The 0 for "not a device failure" lets callers test the result in an if and fall through to their
// own rules. EROFS thus gives 70 from openRefusal, never reaching its 75.
std::uint8_t deviceFailure(int hostError) {
  switch (hostError) {
    case EROFS:
      return PermissionDenied;  // medium write-protected
    case ENXIO:
    case ENODEV:
      return DeviceUnavailable;  // invalid unit
    case ENOMEDIUM:
      return DiskNotReady;
    case EMEDIUMTYPE:
      return DiskMediaError;
    case kErrnoWriteFault:
      return DeviceFault;
    case kErrnoOutOfPaper:
      return OutOfPaper;
    case EIO:
      return DeviceIoError;
    default:
      return 0;
  }
}

// EAGAIN and EWOULDBLOCK share one value on many hosts; a chain of comparisons allows that, where
// two case labels of a switch would not compile.
bool isLockConflict(int error) {
  return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EWOULDBLOCK;
}

bool isOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// A Windows sharing violation arrives as EBUSY and gives 70, while a plain access denial arrives
// as EACCES and gives 75. ENOENT reaches the last line: 53 for line input, otherwise 75.
std::uint8_t openRefusal(int error, bool lineInput) {
  if (const std::uint8_t device = deviceFailure(error)) return device;
  if (error == ENOTDIR) return PathNotFound;
  if (isLockConflict(error)) return PermissionDenied;
  if (error == EACCES || error == EPERM || error == EISDIR) return PathFileAccessError;
  return lineInput ? FileNotFound : PathFileAccessError;
}

std::uint8_t createRefusal(int error) {
  if (const std::uint8_t device = deviceFailure(error)) return device;
  // A full disk is 67 here, but 61 when syncing or closing.
  if (isOutOfSpace(error) || error == EMLINK) return TooManyFiles;
  // The file is expected to be missing, so ENOENT speaks of the path leading to it, unlike in
  // openRefusal.
  if (error == ENOENT || error == ENOTDIR) return PathNotFound;
  return PathFileAccessError;
}

std::uint8_t transferFailure(int error) {
  if (const std::uint8_t device = deviceFailure(error)) return device;
  // Another program's lock on the bytes (a Windows byte-range lock, a
  // mandatory lock) refuses the read or write itself.
  if (isLockConflict(error)) return PermissionDenied;
  if (error == EBADF || error == EACCES || error == EPERM || error == EISDIR || error == EINVAL) {
    return PathFileAccessError;
  }
  return DeviceIoError;
}

std::uint8_t syncFailure(int error) {
  if (isOutOfSpace(error)) return DiskFull;
  if (const std::uint8_t device = deviceFailure(error)) return device;
  return DeviceIoError;
}

// Unlike syncFailure, an unrecognised code ends as 75, not 57: EBADF gives 75 here and 57 there.
std::uint8_t closeFailure(int error) {
  if (isOutOfSpace(error)) return DiskFull;
  if (const std::uint8_t device = deviceFailure(error)) return device;
  if (isLockConflict(error)) return PermissionDenied;
  return PathFileAccessError;
}

}  // namespace talvik::err
