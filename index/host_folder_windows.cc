/*
 * Does the same folder work on Windows by path instead of by descriptor. The constructor checks
 * the folder once and keeps its path with a separator at the end, and the calls that take a name
 * put that path before it. Windows errors are turned into errno values, so callers handle both
 * systems alike. Questions that have no counterpart here get a fixed answer, and rename does the
 * flushing that sync does elsewhere.
 */
#include <windows.h>

#include <cerrno>

#include "host_folder.h"
#include "core/wide.h"
#include "files/host_io.h"

namespace talvik::index {
namespace {

// Looking at a file with this sharing does not stop other programs from reading, writing, renaming
// or deleting it meanwhile.
constexpr DWORD kFullSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::int64_t nanoseconds(LARGE_INTEGER at) { return static_cast<std::int64_t>(at.QuadPart) * 100; }

// The first code means the last part of the path is absent, the second a folder before it; both
// count as not there.
bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

HostFolder::HostFolder(const std::string& path) : path_(path) {
  const DWORD attributes = GetFileAttributesW(wideOf(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error_ = errnoOfWindowsError(GetLastError());
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error_ = ENOTDIR;
  } else {
    // Only a mark that the folder is usable, for isOpen; it is no descriptor and must not be used
    // or closed as one.
    fd_ = 0;
    // "C:\RA" becomes "C:\RA\", so that a name can simply be appended.
    if (!path_.empty() && path_.back() != '\\' && path_.back() != '/') path_ += '\\';
  }
}

HostFolder::~HostFolder() = default;

bool HostFolder::isOpen() const { return fd_ >= 0; }

FileStamp HostFolder::look(const std::string& name, bool followLinks) const {
  FileStamp stamp;
  // CreateFileW opens a folder only with this flag.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  // Access 0 asks for attributes alone, so the look works even while another program has the file
  // open without sharing it.
  HANDLE h = CreateFileW(wideOf(path_ + name).c_str(), 0, kFullSharing, nullptr, OPEN_EXISTING,
                         flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (!missing(error)) stamp.error = errnoOfWindowsError(error);
    return stamp;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  // A name can lead to a device, which has no file index or size to ask for.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    stamp.type = FileStamp::Type::Other;
  } else if (!GetFileInformationByHandle(h, &info) ||
             !GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof times)) {
    stamp.error = errnoOfWindowsError(GetLastError());
  } else {
    // The link test comes first because a link to a folder carries the directory attribute too.
    // When links are followed, the handle is on the target.
    stamp.type = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !followLinks
                     ? FileStamp::Type::Link
                 : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                     ? FileStamp::Type::Folder
                     : FileStamp::Type::Regular;
    // Every file here is in the one folder, so on the one volume; its
    // serial number is not told alike through every handle (wine).
    stamp.device = 0;
    // Two 32-bit halves: high 1 and low 5 give 4,294,967,301. The cast comes before the shift,
    // which would not fit in 32 bits.
    stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                           info.nFileSizeLow);
    stamp.links = info.nNumberOfLinks;
    stamp.modified = nanoseconds(times.LastWriteTime);
    stamp.changed = nanoseconds(times.ChangeTime);
  }
  CloseHandle(h);
  return stamp;
}

// Fills in type, inode and size alone; the link count and the times stay as constructed, so such a
// stamp cannot show whether a file was modified.
FileStamp HostFolder::lookAt(int fd) const {
  FileStamp stamp;
  HostFileFacts facts;
  if (!factsOfDescriptor(fd, facts)) {
    stamp.error = errno;
    return stamp;
  }
  stamp.type = facts.regular     ? FileStamp::Type::Regular
               : facts.directory ? FileStamp::Type::Folder
                                 : FileStamp::Type::Other;
  stamp.inode = facts.inode;
  stamp.size = facts.size;
  return stamp;
}

int HostFolder::accessRefusal(const std::string& name, bool writing) const {
  // The qualifier is needed: inside the class the bare name would find this member instead of the
  // free function.
  return talvik::accessRefusal((path_ + name).c_str(), true, writing);
}

// Windows tells names apart only by more than their letter case.
std::vector<std::string> HostFolder::twinsOf(const std::string&) const { return {}; }

// Windows tells only when the file is made.
int HostFolder::creationRefusal() const { return 0; }

// The choice about links goes unused here; the rebuild's look after opening does heed it and tells
// a link apart.
int HostFolder::open(const std::string& name, bool writing, bool) const {
  return hostIo().open((path_ + name).c_str(), writing ? O_RDWR : O_RDONLY, 0);
}

int HostFolder::create(const std::string& base, std::string& madeName) const {
  for (int attempt = 0;; ++attempt) {
    madeName = base + ".talvik-index" + (attempt == 0 ? "" : "-" + std::to_string(attempt));
    const int fd = hostIo().open((path_ + madeName).c_str(), O_RDWR | O_CREAT | O_EXCL, 0);
    // The same 21 names as on POSIX, which relies on the open reporting a taken name as EEXIST.
    if (fd >= 0 || errno != EEXIST || attempt == 20) return fd;
  }
}

// The new file takes the folder's permissions, as every file the board
// makes there does.
std::string HostFolder::lostByReplacing(const std::string&, const std::string&) const { return ""; }
int HostFolder::takeOwnerAndMode(int, int) const { return 0; }

int HostFolder::rename(const std::string& from, const std::string& to) const {
  // Write-through returns only once the move is on the disk, and sync relies on that. Without the
  // replace flag the move would fail where the old file still stands.
  if (MoveFileExW(wideOf(path_ + from).c_str(), wideOf(path_ + to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return errnoOfWindowsError(GetLastError());
}

int HostFolder::remove(const std::string& name) const { return removeName((path_ + name).c_str()); }

// Each rename was written through to the disk already.
int HostFolder::sync() const { return 0; }

// Ctrl+C is ignored, not kept for later: one pressed during the hold has no effect afterwards,
// unlike a blocked signal on POSIX.
SignalHold::SignalHold() { SetConsoleCtrlHandler(nullptr, TRUE); }

SignalHold::~SignalHold() { SetConsoleCtrlHandler(nullptr, FALSE); }

void ignoreWriteSignals() {}

void pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace talvik::index
