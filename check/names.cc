#include "check/names.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "check/drives.h"

namespace talvik::check {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Where each part of the name ends, separators and doubled separators
// skipped as the resolution skips them; after the drive when there is one.
std::vector<std::size_t> partEnds(const Text& name, std::size_t start) {
  std::vector<std::size_t> ends;
  std::size_t at = start;
  while (at < name.size()) {
    while (at < name.size() && isSeparator(name[at])) ++at;
    const std::size_t begin = at;
    while (at < name.size() && !isSeparator(name[at])) ++at;
    if (at > begin) ends.push_back(at);
  }
  return ends;
}

Text partBefore(const Text& name, std::size_t end) {
  std::size_t begin = end;
  while (begin > 0 && !isSeparator(name[begin - 1])) --begin;
  return name.substr(begin, end - begin);
}

std::string stateText(const Place& place) {
  const HostEntry& entry = place.entry;
  if (!entry.exists) {
    if (entry.dangling) return "a link that leads nowhere";
    return entry.error == ENOENT ? "missing" : "cannot be looked at (" + refusalText(entry.error) + ")";
  }
  std::string text;
  if (entry.facts.directory) {
    text = "a folder";
  } else if (entry.facts.regular) {
    text = "a file of " + std::to_string(entry.facts.size) + " bytes";
  } else {
    text = "not an ordinary file";
  }
  const Permissions p = permissionsOf(place.path);
  text += p.readable() ? ", readable" : ", not readable (" + refusalText(p.readError) + ")";
  text += p.writable() ? ", writable" : ", not writable (" + refusalText(p.writeError) + ")";
  return text;
}

// Where a walk along the name starts: the drive's folder, the root, or the
// current folder.
std::string startFolder(const Text& name, std::optional<char> drive) {
  if (drive) return driveMapping(*drive).value;
  return !name.empty() && isSeparator(name[0]) ? "/" : ".";
}

// What stops the walk at the part of `name` that ends at `end`, if
// anything; otherwise `folder` moves on to that part.
std::optional<Unreached> stopAt(const Text& name, std::size_t end, bool last,
                                std::string& folder) {
  Unreached why{Unreached::Cause::NoFolder, 0, name.substr(0, end), folder};
  const ResolvedName soFar = resolveDosName(why.dosPart);
  if (soFar.status == ResolvedName::Status::Refused) {
    why.cause = Unreached::Cause::Unlistable;
    return why;
  }
  if (soFar.status == ResolvedName::Status::MissingDirectory) {
    if (partBefore(name, end) == "..") why.cause = Unreached::Cause::AboveRoot;
    return why;
  }
  if (last) return std::nullopt;
  const HostEntry entry = hostEntry(soFar.path);
  if (entry.exists && entry.facts.directory) {
    folder = soFar.path;
    return std::nullopt;
  }
  if (entry.exists) {
    why.cause = Unreached::Cause::NotAFolder;
    why.hostPath = soFar.path;
  }
  return why;
}

}  // namespace

Place placeOf(const Text& dosName) {
  Place place;
  place.dosName = dosName.substr(0, dosName.find('\0'));
  const ResolvedName resolved = resolveDosName(place.dosName);
  place.status = resolved.status;
  place.path = resolved.path;
  place.error = resolved.error;
  if (place.reached()) place.entry = hostEntry(place.path);
  return place;
}

Unreached whyUnreached(const Text& rawName) {
  const Text name = rawName.substr(0, rawName.find('\0'));
  const std::optional<char> drive = driveOf(name);
  if (drive && !driveMapping(*drive).usable()) {
    return {Unreached::Cause::Drive, *drive, name, {}};
  }
  std::string folder = startFolder(name, drive);
  const std::vector<std::size_t> ends = partEnds(name, drive ? 2 : 0);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (const std::optional<Unreached> why = stopAt(name, ends[i], i + 1 == ends.size(), folder)) {
      return *why;
    }
  }
  return {Unreached::Cause::NoFolder, 0, name, folder};  // it resolves after all
}

std::string unreachedText(const Unreached& why, const Report& report) {
  const std::string part = report.dos(why.dosPart);
  const std::string host = report.host(why.hostPath);
  switch (why.cause) {
    case Unreached::Cause::Drive:
      return std::string("drive ") + why.drive + ": has no host folder";
    case Unreached::Cause::NotAFolder:
      return part + " is a file (" + host + "), not a folder";
    case Unreached::Cause::NoFolder:
      return "there is no folder " + part + " (looked in " + host + ")";
    case Unreached::Cause::AboveRoot:
      return part + " climbs above the root of its drive";
    case Unreached::Cause::Unlistable:
      return host + " cannot be listed, so " + part + " cannot be matched in any letter case";
  }
  return {};
}

std::string placeLine(const std::string& label, const Place& place, const Report& report) {
  const std::string head = label + ": " + report.dos(place.dosName);
  if (!place.reached()) {
    return head + ", not reachable: " + unreachedText(whyUnreached(place.dosName), report);
  }
  return head + " -> " + report.host(place.path) + ", " + stateText(place);
}

std::string refusalText(int error) {
  switch (error) {
    case EACCES:
      return "permission denied";
    case EPERM:
      return "not permitted";
    case EROFS:
      return "read-only medium";
    case ETXTBSY:
      return "busy";
    case ENOENT:
      return "missing";
    default:
      return std::strerror(error);
  }
}

}  // namespace talvik::check
