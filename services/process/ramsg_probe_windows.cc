/*
 * Builds the path of one of two ramsg programs from the running executable's folder, without
 * checking that it exists.
 */
#include <windows.h>

#include <string>

#include "services/core/wide.h"
#include "services/process/ramsg_probe.h"

namespace talvik {

std::string installedRamsg(RamsgKind kind) {
  // The zip's folder: talvik.exe, native\ramsg.exe and dosbox\ramsg.cmd.
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // Zero means the call failed and MAX_PATH that the path was cut; either leaves folder empty, so
  // "." is used below.
  std::wstring folder = n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
  const std::size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash);
  return cp437Of(folder + (kind == RamsgKind::Native ? L"\\native\\ramsg.exe" : L"\\dosbox\\ramsg.cmd"));
}

}  // namespace talvik
