#include "output.h"

#include <windows.h>

#include <string>

#include "core/whole_io.h"

namespace talvik::check {
namespace {

// The console shows every glyph written to it in UTF-16, whatever its
// output code page; bytes written to it would be read in that page.
bool writeConsole(HANDLE out, std::string_view utf8) {
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return false;
  std::wstring wide(utf8.size(), L'\0');
  const int length =
      utf8.empty() ? 0
                   : MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length));
  wide += L"\r\n";
  for (std::size_t done = 0; done < wide.size();) {
    DWORD put = 0;
    if (!WriteConsoleW(out, wide.data() + done, static_cast<DWORD>(wide.size() - done), &put,
                       nullptr) ||
        put == 0) {
      break;
    }
    done += put;
  }
  return true;
}

}  // namespace

void writeLine(std::string_view text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  if (writeConsole(out, text)) return;
  // A file or a pipe: UTF-8, with the line ends Windows programs read.
  std::string bytes(text);
  bytes += "\r\n";
  writeWhole(1, bytes.data(), bytes.size());
}

}  // namespace talvik::check
