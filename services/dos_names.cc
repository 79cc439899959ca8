#include "services/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace talvik {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperCase(a[i]) != upperCase(b[i])) return false;
  }
  return true;
}

std::vector<std::string> components(std::string_view rest) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    if (end > start) parts.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The byte-wise smallest entry that matches, so the choice does not depend
// on the order in which the directory lists its entries.
std::optional<std::string> matchIgnoringCase(const std::string& directory,
                                             std::string_view component, bool wantDirectory) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (!sameIgnoringCase(candidate, component)) continue;
    if (best && *best <= candidate) continue;
    if (wantDirectory && !isDirectory(joinPath(directory, candidate))) continue;
    best = std::string(candidate);
  }
  ::closedir(dir);
  return best;
}

ResolvedName missingDirectory() { return {ResolvedName::Status::MissingDirectory, {}}; }

}  // namespace

std::string joinPath(std::string_view directory, std::string_view entry) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += entry;
  return path;
}

ResolvedName resolveDosName(const Text& name) {
  std::string_view rest(name);
  rest = rest.substr(0, rest.find('\0'));

  std::string path;  // empty: the current directory
  const bool onDrive = rest.size() >= 2 && rest[1] == ':' && isLetter(rest[0]);
  if (onDrive) {
    const std::string variable = std::string("TALVIK_DRIVE_") + upperCase(rest[0]);
    const char* root = std::getenv(variable.c_str());
    if (root == nullptr || *root == '\0' || !isDirectory(root)) return missingDirectory();
    path = root;
    rest.remove_prefix(2);
  } else if (!rest.empty() && isSeparator(rest.front())) {
    path = "/";
  }

  const std::vector<std::string> parts = components(rest);
  if (parts.empty()) return {ResolvedName::Status::Ok, path.empty() ? "." : path};
  // A drive's root has no parent, as on DOS: ".." never leads out of the
  // directory that stands for the drive.
  if (onDrive) {
    int depth = 0;
    for (const std::string& part : parts) {
      if (part == "..") {
        if (--depth < 0) return missingDirectory();
      } else if (part != ".") {
        ++depth;
      }
    }
  }

  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string exact = joinPath(path, parts[i]);
    if (isDirectory(exact)) {
      path = exact;
      continue;
    }
    const auto match = matchIgnoringCase(path, parts[i], true);
    if (!match) return missingDirectory();
    path = joinPath(path, *match);
  }

  const std::string& last = parts.back();
  const std::string exact = joinPath(path, last);
  if (exists(exact)) return {ResolvedName::Status::Ok, exact};
  const auto match = matchIgnoringCase(path, last, false);
  return {ResolvedName::Status::Ok, match ? joinPath(path, *match) : exact};
}

}  // namespace talvik
