#include "services/dos_names.h"

#include <dirent.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "services/host_io.h"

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
  HostFileFacts facts;
  return factsOfName(path.c_str(), true, facts) && facts.directory;
}

bool exists(const std::string& path) {
  HostFileFacts facts;
  return factsOfName(path.c_str(), false, facts);
}

enum class Match { Found, None, Unlistable };

// The byte-wise smallest entry that matches, so the choice does not depend
// on the order in which the directory lists its entries.
Match matchIgnoringCase(const std::string& directory, std::string_view component,
                        bool wantDirectory, std::string& found) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return Match::Unlistable;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (!sameIgnoringCase(candidate, component)) continue;
    if (best && *best <= candidate) continue;
    if (wantDirectory && !isDirectory(joinPath(directory, candidate))) continue;
    best = std::string(candidate);
  }
  ::closedir(dir);
  if (!best) return Match::None;
  found = std::move(*best);
  return Match::Found;
}

// "*" takes any run of characters, "?" any one; letters match in either
// case. Iterative, with one step back to the last "*", so that no pattern
// can make it recurse deeply or take exponential time.
bool matchesPattern(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upperCase(pattern[p]) == upperCase(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ResolvedName missingDirectory() { return {ResolvedName::Status::MissingDirectory, {}}; }
ResolvedName refused() { return {ResolvedName::Status::Refused, {}}; }

// The host path of `root` followed by `parts`.
std::string hostPath(const std::string& root, const std::vector<std::string>& parts) {
  std::string path = root;
  for (const std::string& part : parts) path = joinPath(path, part);
  return path;
}

}  // namespace

std::string joinPath(std::string_view directory, std::string_view entry) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += entry;
  return path;
}

// As on DOS, "NAME.*" also takes a name without an extension.
bool matchesDosPattern(std::string_view name, std::string_view pattern) {
  if (matchesPattern(name, pattern)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         matchesPattern(name, pattern.substr(0, pattern.size() - 2));
}

ResolvedName resolveDosName(const Text& name) {
  std::string_view rest(name);
  rest = rest.substr(0, rest.find('\0'));

  std::string root;  // empty: the current directory
  const bool onDrive = rest.size() >= 2 && rest[1] == ':' && isLetter(rest[0]);
  if (onDrive) {
    const std::string variable = std::string("TALVIK_DRIVE_") + upperCase(rest[0]);
    const char* mapped = std::getenv(variable.c_str());
    if (mapped == nullptr || *mapped == '\0' || !isDirectory(mapped)) return missingDirectory();
    root = mapped;
    rest.remove_prefix(2);
  } else if (!rest.empty() && isSeparator(rest.front())) {
    root = "/";
  }

  // Host names of the components so far. ".." is worked out here, against
  // the path as written: left to the host, it would climb out of a link's
  // target instead. A root has no parent, as on DOS.
  std::vector<std::string> resolved;
  std::size_t leadingParents = 0;  // a relative name may start above the current directory
  const std::vector<std::string> parts = components(rest);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      if (resolved.size() > leadingParents) {
        resolved.pop_back();
      } else if (root.empty()) {
        resolved.push_back("..");
        ++leadingParents;
      } else {
        return missingDirectory();
      }
      continue;
    }
    const std::string directory = hostPath(root, resolved);
    const std::string exact = joinPath(directory, part);
    if (last ? exists(exact) : isDirectory(exact)) {
      resolved.push_back(part);
      continue;
    }
    std::string match;
    switch (matchIgnoringCase(directory, part, !last, match)) {
      case Match::Found:
        resolved.push_back(std::move(match));
        break;
      case Match::Unlistable:
        // Not knowing whether another spelling is there, nothing may be
        // created beside it.
        return refused();
      case Match::None:
        if (!last) return missingDirectory();
        resolved.push_back(part);  // a new file keeps the tool's spelling
        break;
    }
  }
  if (resolved.empty()) return {ResolvedName::Status::Ok, root.empty() ? "." : root};
  return {ResolvedName::Status::Ok, hostPath(root, resolved)};
}

}  // namespace talvik
