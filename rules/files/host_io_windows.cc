// The file services' host calls on Windows: handles behind small numbers,
// so that the file services keep one shape on both hosts. Every opening asks
// for full sharing: the tool restricts no other program, and a program that
// restricts the tool makes the opening fail as a share conflict.
#include "files/host_io.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string_view>

#include "core/wide.h"

static_assert(sizeof(off_t) == 8, "files beyond 2 GiB need a 64-bit off_t");

namespace talvik {
namespace {

// Numbers from 3 up, never those of the standard streams.
constexpr int kFirstNumber = 3;
constexpr int kHandles = 64;
std::atomic<HANDLE> g_handles[kHandles];

constexpr DWORD kFullSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int failWith(DWORD windowsError) {
  errno = errnoOfWindowsError(windowsError);
  return -1;
}

HANDLE handleOf(int fd) {
  const int at = fd - kFirstNumber;
  if (at < 0 || at >= kHandles) return INVALID_HANDLE_VALUE;
  HANDLE h = g_handles[at].load();
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

DWORD accessOf(int flags) {
  switch (flags & O_ACCMODE) {
    case O_WRONLY:
      return GENERIC_WRITE;
    case O_RDWR:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

DWORD dispositionOf(int flags) {
  if ((flags & O_CREAT) && (flags & O_EXCL)) return CREATE_NEW;
  if ((flags & O_CREAT) && (flags & O_TRUNC)) return CREATE_ALWAYS;
  if (flags & O_CREAT) return OPEN_ALWAYS;
  if (flags & O_TRUNC) return TRUNCATE_EXISTING;
  return OPEN_EXISTING;
}

int hostOpen(const char* path, int flags, mode_t) {
  int free = -1;
  for (int i = 0; i < kHandles && free < 0; ++i) {
    if (g_handles[i].load() == nullptr) free = i;
  }
  if (free < 0) {
    errno = EMFILE;
    return -1;
  }
  const std::wstring name = wideOf(path);
  HANDLE h = CreateFileW(name.c_str(), accessOf(flags), kFullSharing, nullptr,
                         dispositionOf(flags), FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWith(GetLastError());
  g_handles[free].store(h);
  return free + kFirstNumber;
}

DWORD chunk(size_t count) { return count > INT_MAX ? INT_MAX : static_cast<DWORD>(count); }

OVERLAPPED at(off_t offset) {
  OVERLAPPED where{};
  const auto position = static_cast<unsigned long long>(offset);
  where.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(position >> 32);
  return where;
}

ssize_t hostPread(int fd, void* buffer, size_t count, off_t offset) {
  OVERLAPPED where = at(offset);
  DWORD got = 0;
  if (!ReadFile(handleOf(fd), buffer, chunk(count), &got, &where)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    return failWith(error);
  }
  return static_cast<ssize_t>(got);
}

ssize_t hostPwrite(int fd, const void* buffer, size_t count, off_t offset) {
  OVERLAPPED where = at(offset);
  DWORD put = 0;
  if (!WriteFile(handleOf(fd), buffer, chunk(count), &put, &where)) {
    return failWith(GetLastError());
  }
  return static_cast<ssize_t>(put);
}

int hostSync(int fd) {
  if (FlushFileBuffers(handleOf(fd))) return 0;
  return failWith(GetLastError());
}

int hostClose(int fd) {
  const int index = fd - kFirstNumber;
  if (index < 0 || index >= kHandles) {
    errno = EBADF;
    return -1;
  }
  HANDLE h = g_handles[index].exchange(nullptr);
  if (h == nullptr) {
    errno = EBADF;
    return -1;
  }
  return CloseHandle(h) ? 0 : failWith(GetLastError());
}

HostIo g_hostIo = {hostOpen, hostPread, hostPwrite, hostSync, hostClose};

bool factsOfHandle(HANDLE h, HostFileFacts& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  SetLastError(ERROR_SUCCESS);
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) {
    failWith(GetLastError());  // no handle of the tool's, or one gone bad
    return false;
  }
  if (type != FILE_TYPE_DISK) {
    // A device (NUL, CON) or a pipe: no file of the base.
    out = HostFileFacts{};
    return true;
  }
  if (!GetFileInformationByHandle(h, &info)) {
    failWith(GetLastError());
    return false;
  }
  out.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.regular = !out.directory;
  out.device = info.dwVolumeSerialNumber;
  out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
  return true;
}

constexpr std::wstring_view kDevices = L"\\\\.\\";

// Whether the system takes `name` as a device's (CON, NUL, COM1, ... in
// any folder, with any extension).
bool isDosDeviceName(const std::wstring& name) {
  wchar_t full[16];  // room for the longest device name; any other is longer or no device
  const DWORD length = GetFullPathNameW(name.c_str(), ARRAYSIZE(full), full, nullptr);
  return length > 0 && length < ARRAYSIZE(full) &&
         std::wstring_view(full, length).starts_with(kDevices);
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether `name` is a device's or lies inside one: then it is never a
// file's or a folder's. A name spelled in the system's own namespaces
// (\\.\C:\RA, \\?\Volume{...}\RA) starts with what it is on: a device
// there (\\.\COM1\RA, \\?\CONOUT$) is the device all the same.
bool namesDevice(const std::wstring& name) {
  if (name.size() >= 4 && isSeparator(name[0]) && isSeparator(name[1]) &&
      (name[2] == L'.' || name[2] == L'?') && isSeparator(name[3])) {
    const std::size_t end = name.find_first_of(L"\\/", 4);
    const std::wstring first = name.substr(4, end == std::wstring::npos ? end : end - 4);
    return !first.empty() && isDosDeviceName(first);
  }
  return isDosDeviceName(name);
}

}  // namespace

HostIo& hostIo() { return g_hostIo; }

bool factsOfName(const char* path, bool followLinks, HostFileFacts& out) {
  const std::wstring name = wideOf(path);
  // Not opened: opening it would take hold of the device (a serial port,
  // the console), and no file or folder of the base can be one.
  if (namesDevice(name)) {
    errno = ENOENT;
    return false;
  }
  // No access asked: attributes only, also of a file another program
  // holds without sharing; folders too.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileW(name.c_str(), 0, kFullSharing, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failWith(GetLastError());
    return false;
  }
  const bool ok = factsOfHandle(h, out);
  const int error = errno;
  CloseHandle(h);
  errno = error;
  return ok;
}

bool factsOfDescriptor(int fd, HostFileFacts& out) { return factsOfHandle(handleOf(fd), out); }

// Another program's share mode already refused the opening; byte-range
// locks are not tested.
bool lockedByAnother(int, bool) { return false; }

// A read-only file refuses writing; the rest shows only at the opening.
int accessRefusal(const char* path, bool, bool writing) {
  const DWORD attributes = GetFileAttributesW(wideOf(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
  return writing && (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

int lockByte(int fd, std::int64_t offset, bool take) {
  OVERLAPPED where = at(static_cast<off_t>(offset));
  const BOOL done = take ? LockFileEx(handleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                                      0, 1, 0, &where)
                         : UnlockFileEx(handleOf(fd), 0, 1, 0, &where);
  if (done) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EAGAIN
                                                                    : errnoOfWindowsError(error);
}

void claimStandardDescriptors() {
  // Inheritable: a command started gets them as its own.
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    HANDLE h = GetStdHandle(stream);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    const DWORD access = stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) ExitProcess(255);  // no safe way to go on
    SetStdHandle(stream, null);
  }
}

void makeBlocking(int) {}

int truncateFile(int fd, off_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (SetFileInformationByHandle(handleOf(fd), FileEndOfFileInfo, &end, sizeof end)) return 0;
  return errnoOfWindowsError(GetLastError());
}

int removeName(const char* path) {
  if (DeleteFileW(wideOf(path).c_str())) return 0;
  return errnoOfWindowsError(GetLastError());
}

int listFolder(const std::string& path, const std::function<bool(std::string_view)>& entry) {
  std::wstring pattern = wideOf(path.empty() ? std::string(".") : path);
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return errnoOfWindowsError(GetLastError());
  int error = 0;
  for (;;) {
    if (!entry(cp437Of(found.cFileName))) break;
    if (!FindNextFileW(search, &found)) {
      const DWORD why = GetLastError();
      if (why != ERROR_NO_MORE_FILES) error = errnoOfWindowsError(why);
      break;
    }
  }
  FindClose(search);
  return error;
}

// Names are found in any case by the host itself: no match is kept.
std::optional<FolderState> folderState(const std::string&) { return std::nullopt; }

std::optional<std::int64_t> nanosecondsSince(const FolderState&) { return std::nullopt; }

}  // namespace talvik
