#include <windows.h>

#include <string>

#include "core/wide.h"
#include "process/ramsg_probe.h"

namespace talvik {

std::string installedRamsg(RamsgKind kind) {
  // The zip's folder: talvik.exe, native\ramsg.exe and dosbox\ramsg.cmd.
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
  const std::size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash);
  // From native\ramsg.exe itself, the zip's folder is the one above.
  const std::size_t last = folder.find_last_of(L"\\/");
  const std::wstring name = last == std::wstring::npos ? folder : folder.substr(last + 1);
  if (last != std::wstring::npos &&
      (_wcsicmp(name.c_str(), L"native") == 0 || _wcsicmp(name.c_str(), L"dosbox") == 0)) {
    folder = folder.substr(0, last);
  }
  return cp437Of(folder + (kind == RamsgKind::Native ? L"\\native\\ramsg.exe" : L"\\dosbox\\ramsg.cmd"));
}

}  // namespace talvik
