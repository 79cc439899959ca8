#include "core/wide.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/cp437.h"
#include "files/host_io.h"

namespace talvik {

namespace {

// A character that code page 437 lacks (in a folder of the user's, say)
// travels as ESC and its four hexadecimal digits, so that a host name comes
// back whole. So does one whose byte is a control byte's glyph (a section
// sign, a heart), which wideOf keeps a control, and DEL, whose byte is the
// house. Only such a character is made of them again: no DOS name can
// spell a separator, a dot or a letter this way, and a control is no
// name's character on Windows anyway.
constexpr char kEscape = '\x1B';
constexpr std::size_t kEscapeLength = 5;
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool travelsEscaped(wchar_t c) {
  if (c < 0x80) return c == 0x7F;
  const std::optional<std::uint8_t> b = unicodeToCp437(static_cast<char32_t>(c));
  return !b || *b < 0x20;
}

// The character that `text` spells from its start as ESC and four digits.
std::optional<wchar_t> escapedAt(std::string_view text) {
  if (text.size() < kEscapeLength || text[0] != kEscape) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 1; i < kEscapeLength; ++i) {
    const char* digit = std::strchr(kHexDigits, text[i]);
    if (text[i] == '\0' || digit == nullptr) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit - kHexDigits);
  }
  const auto c = static_cast<wchar_t>(value);
  if (!travelsEscaped(c)) return std::nullopt;
  return c;
}

}  // namespace

std::wstring wideOf(std::string_view cp437) {
  std::wstring wide;
  wide.reserve(cp437.size());
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    if (const std::optional<wchar_t> escaped = escapedAt(cp437.substr(i))) {
      wide.push_back(*escaped);
      i += kEscapeLength - 1;
      continue;
    }
    const auto b = static_cast<unsigned char>(cp437[i]);
    wide.push_back(b < 0x20 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(cp437ToUnicode(b)));
  }
  return wide;
}

std::string cp437Of(std::wstring_view wide) {
  std::string bytes;
  bytes.reserve(wide.size());
  for (wchar_t c : wide) {
    if (travelsEscaped(c)) {
      bytes.push_back(kEscape);
      for (int shift = 12; shift >= 0; shift -= 4) bytes.push_back(kHexDigits[(c >> shift) & 15]);
    } else if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else {
      bytes.push_back(static_cast<char>(*unicodeToCp437(static_cast<char32_t>(c))));
    }
  }
  return bytes;
}

// As errno values, so that one table turns a failure into its error number
// on either host: a share or lock conflict is a POSIX lock conflict, a
// write-protected disk a read-only file system, and so on.
int errnoOfWindowsError(unsigned long windowsError) {
  switch (windowsError) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_READY:
      return ENOMEDIUM;
    // A medium the system does not know. A data error, a seek error or a
    // sector not found is a device I/O error like any other.
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME:
      return EMEDIUMTYPE;
    case ERROR_WRITE_FAULT:
      return kErrnoWriteFault;
    case ERROR_OUT_OF_PAPER:
      return kErrnoOutOfPaper;
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return ENXIO;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    default:
      return EIO;  // a read fault, a write fault, a general failure
  }
}

}  // namespace talvik
