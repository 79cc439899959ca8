#include "bridge/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>

#include "services/core/whole_io.h"

namespace talvik::bridge {
namespace {

constexpr std::string_view kEntryStart = "ramsg run at ";
constexpr std::string_view kOutputStart = "output, ";
constexpr std::string_view kOutputEnd = " bytes:";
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

std::string field(std::string_view name, std::string_view value) {
  std::string line = std::string(name) + ": " + oneLine(value.substr(0, kLongestValue));
  if (value.size() > kLongestValue) {
    line += " ... (" + std::to_string(value.size() - kLongestValue) + " more bytes left out)";
  }
  return line + "\n";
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
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = std::string("cannot read ") + kRunLogName + ": " + std::strerror(errno);
      if (n <= 0 || static_cast<off_t>(text.size()) > kLongestLog) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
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

std::optional<std::string> runLogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (isAbsolute(state)) return std::string(state) + "/talvik";
  const char* home = std::getenv("HOME");
  if (isAbsolute(home)) return std::string(home) + "/.local/state/talvik";
  return std::nullopt;
}

std::string formatEntry(const RunEntry& entry) {
  std::string text = std::string(kEntryStart) + oneLine(entry.time) + "\n";
  text += field("command line", entry.commandLine);
  for (const std::string& drive : entry.drives) text += field("drive", drive);
  if (!entry.ramsg.empty()) text += field("ramsg", entry.ramsg);
  text += field("end", entry.end);
  if (entry.outputLeftOut > 0) {
    text += field("output left out", std::to_string(entry.outputLeftOut) + " bytes before what follows");
  }
  text += std::string(kOutputStart) + std::to_string(entry.output.size()) + std::string(kOutputEnd) + "\n";
  text += entry.output + "\n";
  return text;
}

std::vector<std::string> entriesOf(const std::string& log) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < log.size() && std::string_view(log).substr(start).starts_with(kEntryStart)) {
    // Field lines up to the output's, whose length says where the entry ends.
    std::size_t line = start;
    std::optional<std::size_t> end;
    while (!end) {
      const std::size_t newline = log.find('\n', line);
      if (newline == std::string::npos) break;
      const std::string_view text = std::string_view(log).substr(line, newline - line);
      line = newline + 1;
      if (!text.starts_with(kOutputStart) || !text.ends_with(kOutputEnd)) continue;
      const std::string_view digits =
          text.substr(kOutputStart.size(), text.size() - kOutputStart.size() - kOutputEnd.size());
      if (digits.empty() || digits.size() > 9) break;
      std::size_t length = 0;
      bool number = true;
      for (char c : digits) {
        number = number && c >= '0' && c <= '9';
        length = length * 10 + static_cast<std::size_t>(c - '0');
      }
      if (!number || line + length >= log.size() || log[line + length] != '\n') break;
      end = line + length + 1;
    }
    if (!end) break;
    entries.push_back(log.substr(start, *end - start));
    start = *end;
  }
  return entries;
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
      std::vector<std::string> entries = entriesOf(*old);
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
