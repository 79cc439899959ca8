#include "services/files/dos_names.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "services/process/environment.h"
#include "services/files/host_io.h"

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

// Whether the host said the name is not there (or leads nowhere), rather
// than failed to tell: a device that fails must not pass for an absent file.
bool notThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

enum class Lookup { Yes, No, Failed };

// What the name is: `wantDirectory` asks for a directory (links followed),
// else for any entry (a link itself counts).
Lookup lookUp(const std::string& path, bool wantDirectory, int& error) {
  HostFileFacts facts;
  if (!factsOfName(path.c_str(), wantDirectory, facts)) {
    error = errno;
    return notThere(error) ? Lookup::No : Lookup::Failed;
  }
  return !wantDirectory || facts.directory ? Lookup::Yes : Lookup::No;
}

enum class Match { Found, None, Unlistable, Failed };

// The byte-wise smallest entry that matches, so the choice does not depend
// on the order in which the directory lists its entries. `candidates`
// counts every entry that matches in case, wanted or not.
Match matchIgnoringCase(const std::string& directory, std::string_view component,
                        bool wantDirectory, std::string& found, int& candidates, int& error) {
  std::optional<std::string> best;
  candidates = 0;
  bool lookupFailed = false;
  const int listing = listFolder(directory, [&](std::string_view candidate) {
    if (!sameIgnoringCase(candidate, component)) return true;
    ++candidates;
    if (best && *best <= candidate) return true;
    if (wantDirectory) {
      const Lookup kind = lookUp(joinPath(directory, candidate), true, error);
      if (kind == Lookup::Failed) {
        lookupFailed = true;
        return false;
      }
      if (kind == Lookup::No) return true;
    }
    best = std::string(candidate);
    return true;
  });
  if (lookupFailed) return Match::Failed;
  // A failure part of the way through the listing: what is beyond cannot
  // be told either.
  if (listing != 0) return Match::Unlistable;
  if (!best) return Match::None;
  found = std::move(*best);
  return Match::Found;
}

// Case-insensitive matches found by listing, so that the scan's reopening
// after every question does not list each folder on the way again. Only a
// match that nothing but a change of the folder's entries could change is
// kept: the one entry of that spelling, in a folder whose entries had not
// changed for a second before it was listed (so that a later change cannot
// share its timestamp), and only while the folder's state is the same.
struct CachedMatch {
  std::string path;  // of the folder
  FolderState directory;
  std::string component;
  bool wantDirectory;
  std::string match;
};
std::vector<CachedMatch> g_matches;
constexpr std::size_t kCachedMatches = 32;

// The match kept for `component` in `directory`, if the folder is as it was.
std::optional<std::string> cachedMatch(const std::string& directory, std::string_view component,
                                       bool wantDirectory) {
  for (auto m = g_matches.begin(); m != g_matches.end(); ++m) {
    if (m->path != directory || m->component != component || m->wantDirectory != wantDirectory) {
      continue;
    }
    const std::optional<FolderState> state = folderState(directory);
    if (state && *state == m->directory) return m->match;
    g_matches.erase(m);
    return std::nullopt;
  }
  return std::nullopt;
}

// `before` is the folder's state read before it was listed: a folder that
// changed while it was listed may not hold what the listing saw.
void rememberMatch(const std::string& directory, const std::optional<FolderState>& before,
                   std::string_view component, bool wantDirectory, const std::string& match) {
  const std::optional<FolderState> state = folderState(directory);
  if (state != before) return;
  if (!state) return;
  const std::optional<std::int64_t> changedAgo = nanosecondsSince(*state);
  if (!changedAgo || *changedAgo <= 1'000'000'000) return;
  if (g_matches.size() == kCachedMatches) g_matches.erase(g_matches.begin());
  g_matches.push_back({directory, *state, std::string(component), wantDirectory, match});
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
  if (!path.empty() && path.back() != '/' && path.back() != kHostSeparator) {
    path += kHostSeparator;
  }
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
    const std::optional<std::string> mapped = hostVariable(variable);
    if (mapped && !mapped->empty()) {
      root = *mapped;
    } else if (kHostHasDrives) {
      root = std::string{upperCase(rest[0]), ':', kHostSeparator};  // the host's own drive
    } else {
      return missingDirectory();
    }
    rest.remove_prefix(2);
  } else if (!rest.empty() && isSeparator(rest.front())) {
    root = std::string(1, kHostSeparator);
  }

  // Host names of the components so far. ".." is worked out here, against
  // the path as written: left to the host, it would climb out of a link's
  // target instead. A root has no parent, as on DOS.
  std::vector<std::string> resolved;
  bool existed = false;  // the last component was found on disk
  // The drive's folder is looked at only where nothing found below it has
  // shown it to be a folder already.
  bool rootKnown = !onDrive;
  const auto rootProblem = [&]() -> std::optional<ResolvedName> {
    if (rootKnown) return std::nullopt;
    rootKnown = true;
    int error = 0;
    switch (lookUp(root, true, error)) {
      case Lookup::Yes:
        return std::nullopt;
      case Lookup::No:
        return missingDirectory();
      case Lookup::Failed:
        break;
    }
    return ResolvedName{ResolvedName::Status::Failed, {}, error};
  };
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
        if (const auto problem = rootProblem()) return *problem;
        return missingDirectory();
      }
      continue;
    }
    const std::string directory = hostPath(root, resolved);
    if (std::optional<std::string> cached = cachedMatch(directory, part, !last)) {
      rootKnown = true;
      if (last) existed = true;
      resolved.push_back(std::move(*cached));
      continue;
    }
    const std::string exact = joinPath(directory, part);
    int error = 0;
    switch (lookUp(exact, !last, error)) {
      case Lookup::Yes:
        rootKnown = true;
        if (last) existed = true;
        resolved.push_back(part);
        continue;
      case Lookup::Failed:
        if (const auto problem = rootProblem()) return *problem;
        return {ResolvedName::Status::Failed, {}, error};
      case Lookup::No:
        break;
    }
    if (const auto problem = rootProblem()) return *problem;
    if (kHostIgnoresCase) {
      // The host looked in every case already.
      if (!last) return missingDirectory();
      resolved.push_back(part);
      continue;
    }
    std::string match;
    int candidates = 0;
    const std::optional<FolderState> before = folderState(directory);
    switch (matchIgnoringCase(directory, part, !last, match, candidates, error)) {
      case Match::Found:
        if (candidates == 1) rememberMatch(directory, before, part, !last, match);
        if (last) existed = true;
        resolved.push_back(std::move(match));
        break;
      case Match::Failed:
        return {ResolvedName::Status::Failed, {}, error};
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
  if (const auto problem = rootProblem()) return *problem;
  if (resolved.empty()) return {ResolvedName::Status::Ok, root.empty() ? "." : root};
  return {ResolvedName::Status::Ok, hostPath(root, resolved), 0, existed};
}

}  // namespace talvik
