#include "host_file.h"

#include <windows.h>

#include "core/wide.h"

namespace talvik::check {

// A file's handle never takes a standard stream's place on Windows.
bool keepStandardDescriptors() { return false; }

// NTFS makes its file records as needed: there is no count of them.
std::optional<MediumRoom> roomOn(const std::string& path) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(wideOf(path).c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return MediumRoom{1, available.QuadPart, false, 0};
}

bool isAbsoluteHostPath(const std::string& path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && path[1] == ':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

std::string currentDirectory() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) return "?";
    if (length < folder.size()) {
      folder.resize(length);
      return cp437Of(folder);
    }
    folder.resize(length);
  }
}

// With full sharing, as the tool opens it: the check restricts no program.
int openForReading(const std::string& path) { return hostIo().open(path.c_str(), O_RDONLY, 0); }

}  // namespace talvik::check
