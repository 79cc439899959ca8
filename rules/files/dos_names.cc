#include "files/dos_names.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "files/dos_path.h"
#include "files/host_io.h"
#include "installation/drive_variables.h"

namespace talvik {

// A device that fails must not pass for an absent file.
bool notThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperCase(a[i]) != upperCase(b[i])) return false;
  }
  return true;
}

enum class Lookup { Yes, No, Failed };

// What the name is: `wantDirectory` asks for a directory (links followed),
// else for any entry (a link itself counts).
Lookup lookUp(const std::string& path, bool wantDirectory, int& error, HostFileFacts& facts) {
  if (!factsOfName(path.c_str(), wantDirectory, facts)) {
    error = errno;
    return notThere(error) ? Lookup::No : Lookup::Failed;
  }
  return !wantDirectory || facts.directory ? Lookup::Yes : Lookup::No;
}

Lookup lookUp(const std::string& path, bool wantDirectory, int& error) {
  HostFileFacts facts;
  return lookUp(path, wantDirectory, error, facts);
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
// How far ahead of the host's clock the rule above takes the time to be:
// none, but for a test that must not wait a second for it.
std::int64_t g_clockAhead = 0;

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
  if (!changedAgo || *changedAgo + g_clockAhead <= 1'000'000'000) return;
  if (g_matches.size() == kCachedMatches) g_matches.erase(g_matches.begin());
  g_matches.push_back({directory, *state, std::string(component), wantDirectory, match});
}

ResolvedName missingDirectory() { return {ResolvedName::Status::MissingDirectory, {}}; }
ResolvedName refused() { return {ResolvedName::Status::Refused, {}}; }

}  // namespace

void setFolderClockAheadForTests(std::int64_t nanoseconds) { g_clockAhead = nanoseconds; }

std::string joinPath(std::string_view directory, std::string_view entry) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/' && path.back() != kHostSeparator) {
    path += kHostSeparator;
  }
  path += entry;
  return path;
}

std::optional<std::string> driveHostFolder(char letter) {
  if (std::optional<std::string> mapped = driveFolder(letter)) return mapped;
  if (kHostHasDrives) return std::string{upperCase(letter), ':', kHostSeparator};
  return std::nullopt;
}

namespace {

// The host folder a name starts from: its drive's folder, the host's own
// drive, the root, or "" for the current folder. Nothing for a drive that
// stands for no folder.
std::optional<std::string> startFolder(const DosPath& path) {
  if (path.drive) return driveHostFolder(*path.drive);
  return path.rooted ? std::string(1, kHostSeparator) : std::string();
}

// A walk along the name's parts from its start folder, each part found as
// spelt or else in another letter case.
class NameWalk {
 public:
  NameWalk(std::string root, bool onDrive)
      : root_(std::move(root)), rootKnown_(!onDrive), path_(root_) {}

  // What the drive's folder is, where nothing found below it has shown it
  // to be a folder already: a problem to report, or nothing.
  std::optional<ResolvedName> rootProblem() {
    if (rootKnown_) return std::nullopt;
    rootKnown_ = true;
    int error = 0;
    switch (lookUp(root_, true, error)) {
      case Lookup::Yes:
        return std::nullopt;
      case Lookup::No:
        return missingDirectory();
      case Lookup::Failed:
        break;
    }
    return ResolvedName{ResolvedName::Status::Failed, {}, error};
  }

  // Takes one part; an answer when the walk ends there.
  std::optional<ResolvedName> take(const std::string& part, bool last) {
    if (part == "..") {  // only a relative name's leading ones are left
      push(part);
      return std::nullopt;
    }
    const std::string directory = path_;
    if (std::optional<std::string> cached = cachedMatch(directory, part, !last)) {
      rootKnown_ = true;
      asSpelt_ = false;
      found(std::move(*cached), last);
      return std::nullopt;
    }
    int error = 0;
    switch (exactMatch(directory, part, last, error)) {
      case Lookup::Yes:
        return std::nullopt;
      case Lookup::Failed:
        if (const auto problem = rootProblem()) return problem;
        return ResolvedName{ResolvedName::Status::Failed, {}, error};
      case Lookup::No:
        break;
    }
    if (const auto problem = rootProblem()) return problem;
    return caseInsensitiveMatch(directory, part, last);
  }

  ResolvedName result() {
    if (const auto problem = rootProblem()) return *problem;
    if (!anyPart_) return {ResolvedName::Status::Ok, root_.empty() ? "." : root_};
    return {ResolvedName::Status::Ok, path_, 0, existed_, existed_ ? facts_ : std::nullopt,
            asSpelt_};
  }

 private:
  void push(const std::string& spelling) {
    path_ = joinPath(path_, spelling);
    anyPart_ = true;
  }

  void found(const std::string& spelling, bool last) {
    if (last) existed_ = true;
    push(spelling);
  }

  // The part as spelt, taken when it is there.
  Lookup exactMatch(const std::string& directory, const std::string& part, bool last,
                    int& error) {
    HostFileFacts facts;
    const Lookup kind = lookUp(joinPath(directory, part), !last, error, facts);
    if (kind == Lookup::Yes) {
      rootKnown_ = true;
      if (last && !facts.link) facts_ = facts;
      found(part, last);
    }
    return kind;
  }

  // The part in another letter case, found by listing the folder.
  std::optional<ResolvedName> caseInsensitiveMatch(const std::string& directory,
                                                   const std::string& part, bool last) {
    if (kHostIgnoresCase) {
      // The host looked in every case already.
      if (!last) return missingDirectory();
      push(part);
      return std::nullopt;
    }
    std::string match;
    int candidates = 0;
    int error = 0;
    const std::optional<FolderState> before = folderState(directory);
    switch (matchIgnoringCase(directory, part, !last, match, candidates, error)) {
      case Match::Found:
        if (candidates == 1) rememberMatch(directory, before, part, !last, match);
        asSpelt_ = false;
        found(match, last);
        return std::nullopt;
      case Match::Failed:
        return ResolvedName{ResolvedName::Status::Failed, {}, error};
      case Match::Unlistable:
        // Not knowing whether another spelling is there, nothing may be
        // created beside it.
        return refused();
      case Match::None:
        break;
    }
    if (!last) return missingDirectory();
    push(part);  // a new file keeps the tool's spelling
    return std::nullopt;
  }

  std::string root_;
  bool rootKnown_;
  // The host path of the parts so far, each as found on disk, built as
  // they are found.
  std::string path_;
  bool anyPart_ = false;
  bool existed_ = false;  // the last part was found on disk
  bool asSpelt_ = true;   // no part was found by its case
  std::optional<HostFileFacts> facts_;
};

}  // namespace

ResolvedName resolveDosName(const Text& name) {
  const DosPath path = parseDosPath(name);
  const std::optional<std::string> root = startFolder(path);
  if (!root) return missingDirectory();
  NameWalk walk(*root, path.drive.has_value());
  // A root has no parent, as on DOS.
  if (path.climbsAboveRoot()) {
    if (const auto problem = walk.rootProblem()) return *problem;
    return missingDirectory();
  }
  for (std::size_t i = 0; i < path.parts.size(); ++i) {
    if (auto answer = walk.take(path.parts[i], i + 1 == path.parts.size())) return *answer;
  }
  return walk.result();
}

}  // namespace talvik
