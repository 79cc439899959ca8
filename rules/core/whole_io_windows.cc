// Whole transfers on the standard streams of a Windows process: the number
// is the stream's (0, 1, 2), the handle the one the process has now.
#include "core/whole_io.h"

#include <windows.h>

#include <climits>

namespace talvik {
namespace {

HANDLE streamHandle(int fd) {
  switch (fd) {
    case 0:
      return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      return INVALID_HANDLE_VALUE;
  }
}

DWORD chunk(std::size_t length) {
  return length > INT_MAX ? INT_MAX : static_cast<DWORD>(length);
}

}  // namespace

bool writeWhole(int fd, const char* bytes, std::size_t length) noexcept {
  HANDLE h = streamHandle(fd);
  std::size_t done = 0;
  while (done < length) {
    DWORD put = 0;
    if (!WriteFile(h, bytes + done, chunk(length - done), &put, nullptr)) return false;
    if (put == 0) return false;
    done += put;
  }
  return true;
}

ssize_t readWaiting(int fd, void* bytes, std::size_t length) noexcept {
  DWORD got = 0;
  if (ReadFile(streamHandle(fd), bytes, chunk(length), &got, nullptr)) {
    return static_cast<ssize_t>(got);
  }
  // The writing end closed: the end of the input.
  const DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  return -1;
}

long long monotonicMillis() noexcept { return static_cast<long long>(GetTickCount64()); }

}  // namespace talvik
