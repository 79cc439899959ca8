// The environment block of the process itself, as code page 437 bytes.
#include "core/environment.h"

#include <windows.h>

#include "core/wide.h"

namespace talvik {

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    // Entries for the drives' current folders ("=C:=C:\RA") are the
    // command interpreter's own.
    if (text.front() != L'=') entries.push_back(cp437Of(text));
    entry += text.size() + 1;
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

std::optional<std::string> hostVariable(const std::string& name) {
  const std::wstring wideName = wideOf(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return cp437Of(value);
    }
    value.resize(length);
  }
}

}  // namespace talvik
