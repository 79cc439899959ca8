/*
 * Follows a chain from the RA variable to the five files of the message base: RA gives the DOS
 * name of CONFIG.RA, that file's field gives the base directory, and each file name in it is
 * resolved to a host path. Every step needs the one before, so the first failure ends the search
 * with a sentence for the user. The result may then be partly filled and is not to be used.
 */
#include "locate.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "files/dos_names.h"
#include "files/host_io.h"
#include "files/opening_rules.h"
#include "installation/base_directory.h"
#include "installation/ra_variable.h"
#include "core/environment.h"

namespace talvik::index {
namespace {

// The longest field: its length byte's largest value.
constexpr std::size_t kLongestField = 255;

std::string lastComponent(const std::string& path) {
  // A backslash separates folders on Windows alone; elsewhere it is an ordinary character of a
  // file name and must not cut it.
  const std::size_t cut = kHostSeparator == '/' ? path.rfind('/') : path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folderOf(const std::string& path) {
  const std::size_t cut = kHostSeparator == '/' ? path.rfind('/') : path.find_last_of("\\/");
  if (cut == std::string::npos) return ".";
  // A cut at 0 keeps the separator, since the root's name is nothing else: "/MSGHDR.BBS" gives
  // "/", "/ra/MSGHDR.BBS" gives "/ra", and a bare name gives ".".
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

// Why `name` leads to no file; nothing where it leads to one, there or not.
std::optional<std::string> unreached(const Text& name, const ResolvedName& resolved) {
  switch (resolved.status) {
    case ResolvedName::Status::Ok:
      return std::nullopt;
    case ResolvedName::Status::MissingDirectory:
      return "a folder on the way to " + plain(name) +
             " is not there (or its drive has no TALVIK_DRIVE_X variable)";
    case ResolvedName::Status::Refused:
      return "a folder on the way to " + plain(name) + " cannot be listed";
    case ResolvedName::Status::Failed:
      return plain(name) + " cannot be looked up (" + std::strerror(resolved.error) + ")";
  }
  return std::nullopt;
}

// CONFIG.RA's base directory field, read as talvik reads it.
std::optional<std::string> readField(const std::string& path, Text& field) {
  HostFileFacts facts;
  if (!factsOfName(path.c_str(), true, facts)) {
    // Only a missing file gets the advice about RA; other errors are told as the system words
    // them.
    return errno == ENOENT
               ? std::string("there is no CONFIG.RA at " + plain(path) +
                             ": set RA to the folder that holds the board's CONFIG.RA")
               : "CONFIG.RA cannot be looked at (" + std::string(std::strerror(errno)) + ")";
  }
  // Checked before opening, because opening a device or FIFO can itself have effects.
  if (!facts.regular) return "CONFIG.RA (" + plain(path) + ") is not an ordinary file";
  // O_NONBLOCK keeps this from waiting should a FIFO have taken the name since the check.
  const int fd = hostIo().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return "CONFIG.RA cannot be opened (" + std::string(std::strerror(errno)) + ")";
  std::uint8_t first = 0;
  // The length byte and up to 255 characters, 256 bytes, read at once whatever length the field
  // states.
  std::uint8_t bytes[1 + kLongestField] = {};
  const ssize_t start = readWholeAt(fd, &first, 1, 0);
  const ssize_t got = readWholeAt(fd, bytes, sizeof bytes, kBaseDirectoryFieldOffset);
  // Saved before the close, which may set errno itself.
  const int error = errno;
  hostIo().close(fd);
  if (start < 0 || got < 0)
    return "CONFIG.RA cannot be read (" + std::string(std::strerror(error)) + ")";
  // talvik reads it as a text first, which ends at once at a 1Ah.
  if (start == 0 || first == kEndOfText) {
    return "CONFIG.RA at " + plain(path) + " is empty, so talvik would not find the base";
  }
  // Only the bytes read are passed on: a file that ends within the field gives a shorter view, and
  // one that ends before it an empty one.
  field = baseDirectoryFieldFrom(
      std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(got)));
  return std::nullopt;
}

}  // namespace

std::string plain(std::string_view bytes) {
  std::string shown;
  for (char c : bytes) shown += c >= 0x20 && c < 0x7F ? c : '?';
  return shown;
}

std::optional<std::string> locateBase(BaseLocation& found) {
  const Text raValue = raValueFrom(environmentEntries());
  if (raValue.empty())
    return std::string("RA is not set: it names the RemoteAccess folder, for example C:\\RA");
  const Text configuration = configurationName(raValue);
  // Tested before the lookup, so a malformed RA is reported as such and not as a missing folder.
  if (nameRefusal(configuration) != 0) return "RA=" + plain(raValue) + " is no plain DOS name";
  const ResolvedName config = resolveDosName(configuration);
  if (auto why = unreached(configuration, config)) return "CONFIG.RA cannot be found: " + *why;
  Text field;
  if (auto why = readField(config.path, field)) return why;
  found.directory = normaliseBaseDirectory(field, raValue);
  // A name ends at its first zero byte, which would leave every file of
  // the base one name.
  if (found.directory.find('\0') != Text::npos) {
    return "CONFIG.RA's base directory field holds a zero byte: " + plain(found.directory);
  }
  // Paired with the file names below by position, so both lists must keep the same order.
  std::string* names[] = {&found.header, &found.index, &found.toIndex, &found.info, &found.text};
  const char* files[] = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS", "MSGTXT.BBS"};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    const Text name = found.directory + files[i];
    if (nameRefusal(name) != 0)
      return "the base directory " + plain(found.directory) + " is no plain DOS name";
    // The host's spelling may differ from the DOS one, so the names stored below come from the
    // resolved path, not from the list.
    const ResolvedName resolved = resolveDosName(name);
    if (auto why = unreached(name, resolved)) return "the base cannot be found: " + *why;
    const std::string folder = folderOf(resolved.path);
    // The first file sets the folder that the other four must match, since a single HostFolder
    // serves them all.
    if (i == 0) found.folder = folder;
    // Every file of the base lies in the one folder.
    if (folder != found.folder) return "the files of the base resolve to more than one folder";
    *names[i] = lastComponent(resolved.path);
  }
  return std::nullopt;
}

}  // namespace talvik::index
