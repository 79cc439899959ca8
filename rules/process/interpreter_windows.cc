#include "process/interpreter.h"

#include <windows.h>

#include <string_view>

#include "core/text.h"
#include "core/wide.h"

namespace talvik {

// Variable names are in any case on Windows: the system's own is "ComSpec".
Interpreter interpreterFrom(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.size() >= 8 && upperCase(std::string_view(entry).substr(0, 8)) == "COMSPEC=") {
      return {entry.substr(8), true};
    }
  }
  // The system's own by its full name: a bare "cmd.exe" is looked for in
  // the tool's folder and the current one first, where anyone may have put
  // a program of that name.
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {"cmd.exe", false};
  return {cp437Of(std::wstring_view(system, length)) + "\\cmd.exe", false};
}

}  // namespace talvik
