#include "output.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "core/host_errno.h"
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

int g_lostLineError = 0;
std::string g_lastLine;

// False where the line did not go out whole to a file or a pipe.
bool writeLineTo(DWORD handle, int fd, std::string_view text) {
  const HANDLE out = GetStdHandle(handle);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return true;
  if (writeConsole(out, text)) return true;
  // A file or a pipe: UTF-8, with the line ends Windows programs read.
  std::string bytes(text);
  bytes += "\r\n";
  return writeWhole(fd, bytes.data(), bytes.size());
}

}  // namespace

void writeLine(std::string_view text) {
  g_lastLine = text;
  // WriteFile sets no errno: its own error says why.
  if (!writeLineTo(STD_OUTPUT_HANDLE, 1, text) && g_lostLineError == 0) {
    const int error = errnoOfWindowsError(GetLastError());
    g_lostLineError = error != 0 ? error : EIO;
  }
}

// No signal on Windows: a closed pipe fails the write.
void startOutput(bool closed) {
  if (closed) g_lostLineError = EBADF;
}

int lostLineError() { return g_lostLineError; }
const std::string& lastLine() { return g_lastLine; }

void writeErrorLine(std::string_view text) { writeLineTo(STD_ERROR_HANDLE, 2, text); }

}  // namespace talvik::check
