#include "run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <utility>

#include "core/whole_io.h"
#include "files/dos_names.h"
#include "files/host_io.h"
#include "files/dos_path.h"
#include "installation/drive_variables.h"
#include "installation/ra_variable.h"
#include "core/environment.h"

namespace talvik::bridge {
namespace {

constexpr std::string_view kEntryStart = "ramsg run at ";
constexpr std::string_view kOutputStart = "output, ";
constexpr std::string_view kOutputEnd = " bytes:";
constexpr std::string_view kChecksumStart = "checksum: ";
// Twenty entries of at most kLoggedOutput each, and their fields; a log
// beyond this is no log of ours.
constexpr off_t kLongestLog = 4 * 1024 * 1024;
// The new log beside the old one; only a writer holding the folder's lock
// makes it, so one found there was left by a run that was killed.
constexpr const char* kNewLogName = "ramsg.log.new";
constexpr auto kLockWait = std::chrono::seconds(5);

std::string oneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xF];
    } else {
      line += c;
    }
  }
  return line;
}

// A field's value is cut here: a command line can be as long as the system
// lets arguments be, and an entry must stay well inside what a log may be.
constexpr std::size_t kLongestValue = 4096;

std::string loggedValue(std::string_view value) {
  std::string logged = oneLine(value.substr(0, kLongestValue));
  if (value.size() > kLongestValue) {
    logged += " ... (" + std::to_string(value.size() - kLongestValue) + " more bytes left out)";
  }
  return logged;
}

std::string field(std::string_view name, std::string_view value) {
  return std::string(name) + ": " + loggedValue(value) + "\n";
}

// FNV-1a: enough to tell a damaged entry from a whole one; nobody forges
// the log of their own runs.
std::string checksumOf(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
  return text;
}

// The length N of an "output, N bytes:" line.
std::optional<std::size_t> outputLength(std::string_view line) {
  if (!line.starts_with(kOutputStart) || !line.ends_with(kOutputEnd)) return std::nullopt;
  const std::string_view digits =
      line.substr(kOutputStart.size(), line.size() - kOutputStart.size() - kOutputEnd.size());
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::size_t length = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length;
}

struct WholeEntry {
  std::size_t end = 0;       // just past it
  bool checksummed = false;  // written with its board and checksum
};

// No field line is longer (a value of kLongestValue bytes, each shown as
// \xNN, and its note), and no entry has more: a drive a line, and six more.
constexpr std::size_t kLongestLine = 5 * kLongestValue;
constexpr std::size_t kMostLines = 64;

// The entry that starts at `start`, when it is whole: field lines up to the
// output's, whose length says where the output ends; then, for an entry
// that names its board or has a checksum line, that checksum of
// everything before it.
std::optional<WholeEntry> wholeEntryAt(std::string_view log, std::size_t start) {
  if (!log.substr(start).starts_with(kEntryStart)) return std::nullopt;
  WholeEntry whole;
  std::size_t line = start;
  for (std::size_t lines = 0;; ++lines) {
    const std::size_t newline = log.substr(0, line + kLongestLine).find('\n', line);
    if (newline == std::string_view::npos || lines == kMostLines) return std::nullopt;
    const std::string_view text = log.substr(line, newline - line);
    line = newline + 1;
    if (text.starts_with("board: ")) whole.checksummed = true;
    if (!text.starts_with(kOutputStart)) continue;
    const std::optional<std::size_t> length = outputLength(text);
    if (!length || line + *length >= log.size() || log[line + *length] != '\n') return std::nullopt;
    whole.end = line + *length + 1;
    break;
  }
  if (log.substr(whole.end).starts_with(kChecksumStart)) whole.checksummed = true;
  if (!whole.checksummed) return whole;
  const std::string expected =
      std::string(kChecksumStart) + checksumOf(log.substr(start, whole.end - start)) + "\n";
  if (!log.substr(whole.end).starts_with(expected)) return std::nullopt;
  whole.end += expected.size();
  return whole;
}

// The value of each "name: value" line of an entry before its output.
std::vector<std::pair<std::string_view, std::string_view>> fieldsOf(std::string_view entry) {
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  std::size_t line = entry.find('\n');
  while (line != std::string_view::npos) {
    const std::size_t newline = entry.find('\n', line + 1);
    if (newline == std::string_view::npos) break;
    const std::string_view text = entry.substr(line + 1, newline - line - 1);
    if (text.starts_with(kOutputStart)) break;
    const std::size_t colon = text.find(": ");
    if (colon != std::string_view::npos) fields.emplace_back(text.substr(0, colon), text.substr(colon + 2));
    line = newline;
  }
  return fields;
}

// An entry from before the board was logged names it all the same: its
// "ramsg" field holds RA's DOS path before RAMSG's name, its "drive" fields
// the folder of each drive.
std::string boardFromOldFields(std::string_view entry) {
  const auto fields = fieldsOf(entry);
  std::string_view program;
  for (const auto& [name, value] : fields) {
    if (name == "ramsg") program = value.substr(0, value.find(" -> "));
  }
  const std::size_t slash = program.rfind('\\');
  if (program.size() < 3 || program[1] != ':' || slash == std::string_view::npos) return {};
  const std::string ra(slash == 2 ? program.substr(0, 3) : program.substr(0, slash));
  const std::string drive = std::string(1, program[0]) + ": ";
  for (const auto& [name, value] : fields) {
    if (name == "drive" && value.starts_with(drive)) return "RA=" + ra + " on " + std::string(value);
  }
  return {};
}

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Makes `path` and each missing folder above it, 0700 as new ones are made;
// existing folders are left as they are.
bool makeFolders(const std::string& path, std::string& why) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0700) != 0 &&
        errno != EEXIST) {
      why = "cannot make " + prefix + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// The log's text from the folder open at `folder`: empty when there is none.
std::optional<std::string> readLogAt(int folder, std::string& why) {
  why.clear();
  const int fd = ::openat(folder, kRunLogName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    why = errno == ELOOP ? std::string(kRunLogName) + " is a symbolic link, which is not followed"
                         : std::string("cannot read ") + kRunLogName + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = std::string(kRunLogName) + " is not a plain file";
  } else if (info.st_size > kLongestLog) {
    why = std::string(kRunLogName) + " is larger than a log of " + std::to_string(kLoggedRuns) +
          " runs can be";
  } else {
    text.resize(static_cast<std::size_t>(info.st_size));
    const ssize_t n = readWholeAt(fd, text.data(), text.size(), 0);
    if (n < 0) why = std::string("cannot read ") + kRunLogName + ": " + std::strerror(errno);
    text.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!why.empty()) return std::nullopt;
  return text;
}

// The folder's lock, so that two runs ending at once both keep their entry.
bool lockFolder(int folder, std::string& why) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      why = std::string("cannot lock its folder: ") + std::strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      why = "another run held its folder for too long";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool replaceLog(int folder, const std::string& text, std::string& why) {
  ::unlinkat(folder, kNewLogName, 0);
  const int fd = ::openat(folder, kNewLogName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = std::string("cannot make ") + kNewLogName + ": " + std::strerror(errno);
    return false;
  }
  const bool written = writeWhole(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 || !written) {
    why = std::string("cannot write ") + kNewLogName + ": " + std::strerror(written ? errno : error);
  } else if (::renameat(folder, kNewLogName, folder, kRunLogName) != 0) {
    why = std::string("cannot rename ") + kNewLogName + ": " + std::strerror(errno);
  } else {
    return true;
  }
  ::unlinkat(folder, kNewLogName, 0);
  return false;
}

}  // namespace

std::string timeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  char text[64];
  if (::localtime_r(&now, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) == 0) {
    return "(unknown time)";
  }
  return text;
}

std::optional<std::string> absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string here(4096, '\0');
  while (::getcwd(here.data(), here.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    here.resize(here.size() * 2);
  }
  here.resize(here.find('\0'));
  return joinPath(here, path);
}

std::string thisBoard() {
  const Text ra = raValueFrom(environmentEntries());
  if (ra.empty()) return "RA not set";
  const DosPath path = parseDosPath(ra);
  if (!path.drive || path.climbsAboveRoot()) return "RA=" + ra;
  const char letter = *path.drive;
  std::string dos = std::string(1, letter) + ":";
  for (const std::string& part : path.parts) dos += "\\" + part;
  if (path.parts.empty()) dos += "\\";
  const std::optional<std::string> folder = driveFolder(letter);
  const std::optional<std::string> absolute = folder ? absolutePath(*folder) : std::nullopt;
  return "RA=" + dos + " on " + letter + ": " +
         (absolute ? *absolute : "(no folder: " + driveVariable(letter) + " is not set)");
}

std::optional<std::string> runLogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (isAbsolute(state)) return std::string(state) + "/talvik";
  const char* home = std::getenv("HOME");
  if (isAbsolute(home)) return std::string(home) + "/.local/state/talvik";
  return std::nullopt;
}

std::string formatEntry(const RunEntry& entry) {
  std::string text = std::string(kEntryStart) + oneLine(entry.time) + "\n";
  text += field("board", entry.board);
  text += field("command line", entry.commandLine);
  for (const std::string& drive : entry.drives) text += field("drive", drive);
  if (!entry.ramsg.empty()) text += field("ramsg", entry.ramsg);
  text += field("end", entry.end);
  if (entry.outputLeftOut > 0) {
    text += field("output left out", std::to_string(entry.outputLeftOut) + " bytes before what follows");
  }
  text += std::string(kOutputStart) + std::to_string(entry.output.size()) + std::string(kOutputEnd) + "\n";
  text += entry.output + "\n";
  return text + std::string(kChecksumStart) + checksumOf(text) + "\n";
}

LogEntries entriesOf(const std::string& log) {
  LogEntries found;
  const std::string_view text = log;
  // Entries from before the board was logged come first; one after an
  // entry with its checksum is the text of a damaged entry's output.
  bool checksummed = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::optional<WholeEntry> whole = wholeEntryAt(text, start);
    if (whole && (whole->checksummed || !checksummed)) {
      found.entries.emplace_back(text.substr(start, whole->end - start));
      checksummed = checksummed || whole->checksummed;
      start = whole->end;
      continue;
    }
    // Where damage cut a line short, the next entry may start in the
    // middle of one.
    const std::size_t next = text.find(kEntryStart, start + 1);
    const std::size_t resume = next == std::string_view::npos ? text.size() : next;
    found.damagedBytes += resume - start;
    start = resume;
  }
  return found;
}

bool isRunOnBoard(std::string_view entry, const std::string& board) {
  const std::string logged = loggedValue(board);
  for (const auto& [name, value] : fieldsOf(entry)) {
    if (name == "board") return value == logged;
  }
  return boardFromOldFields(entry) == logged;
}

std::string_view withoutChecksum(std::string_view entry) {
  const std::optional<WholeEntry> whole = wholeEntryAt(entry, 0);
  if (!whole || !whole->checksummed) return entry;
  const std::size_t last = entry.rfind('\n', entry.size() - 2);
  return entry.substr(0, last + 1);
}

bool addToRunLog(const RunEntry& entry, std::string& why) {
  const std::optional<std::string> path = runLogFolder();
  if (!path) {
    why = "neither XDG_STATE_HOME nor HOME is an absolute path";
    return false;
  }
  if (!makeFolders(*path, why)) return false;
  // The log's own folder is not taken through a link: one planted there
  // would lead the log elsewhere.
  const int folder = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    why = errno == ELOOP || errno == ENOTDIR ? *path + " is not a folder (a link is not followed)"
                                             : "cannot open " + *path + ": " + std::strerror(errno);
    return false;
  }
  bool added = false;
  struct stat info {};
  // Another user who can write in the folder could swap the log under us.
  if (::fstat(folder, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
    why = "the folder is not this user's alone";
  } else if (lockFolder(folder, why)) {
    if (const std::optional<std::string> old = readLogAt(folder, why)) {
      std::vector<std::string> entries = entriesOf(*old).entries;
      entries.push_back(formatEntry(entry));
      std::size_t first = entries.size() > kLoggedRuns ? entries.size() - kLoggedRuns : 0;
      // Never more than a read takes back: the oldest go first.
      std::size_t size = 0;
      for (std::size_t i = first; i < entries.size(); ++i) size += entries[i].size();
      while (size > static_cast<std::size_t>(kLongestLog) && first + 1 < entries.size()) {
        size -= entries[first++].size();
      }
      std::string text;
      for (std::size_t i = first; i < entries.size(); ++i) text += entries[i];
      added = replaceLog(folder, text, why);
    }
  }
  if (!added) why = *path + "/" + kRunLogName + ": " + why;
  ::close(folder);
  return added;
}

std::optional<std::string> readRunLog(const std::string& folder, std::string& why) {
  why.clear();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) why = folder + " is not a folder that can be read (a link is not followed)";
    return std::nullopt;
  }
  std::optional<std::string> text = readLogAt(fd, why);
  ::close(fd);
  if (text && text->empty()) {
    // No log, or an empty one: nothing to show either way.
    return std::nullopt;
  }
  return text;
}

}  // namespace talvik::bridge
