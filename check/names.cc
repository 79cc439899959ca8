/*
 * Resolves a DOS name to a host path, looks at what is there and words the result as one line.
 * When resolution fails, placeLine has the name walked again from its start folder, one part
 * longer each time, to find the first prefix that stops it. That walk asks the host afresh, so it
 * can end without an obstacle if the disk has changed meanwhile. The reason travels as data and is
 * put into words separately.
 */
#include "names.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "drives.h"
#include "files/dos_path.h"

namespace talvik::check {
namespace {

std::string stateText(const Place& place) {
  const HostEntry& entry = place.entry;
  if (!entry.exists) {
    // A dangling link counts as not existing, so it is told apart before the errno is read.
    if (entry.dangling) return "a link that leads nowhere";
    return entry.error == ENOENT ? "missing" : "cannot be looked at (" + refusalText(entry.error) + ")";
  }
  std::string text;
  if (entry.facts.directory) {
    text = "a folder";
  } else if (entry.facts.regular) {
    text = "a file of " + std::to_string(entry.facts.size) + " bytes";
  } else {
    text = entry.facts.deviceFile ? "a device" : "not an ordinary file";
  }
  const Permissions p = permissionsOf(place.path);
  text += p.readable() ? ", readable" : ", not readable (" + refusalText(p.readError) + ")";
  text += p.writable() ? ", writable" : ", not writable (" + refusalText(p.writeError) + ")";
  return text;
}

// Where a walk along the name starts: the drive's folder, the root, or the
// current folder.
std::string startFolder(const DosPath& path) {
  if (path.drive) return driveMapping(*path.drive).folder;
  return path.rooted ? "/" : ".";
}

// What stops the walk at `part`, the name up to one of its parts, if
// anything; otherwise `folder` moves on to that part.
std::optional<Unreached> stopAt(const Text& part, bool last, std::string& folder) {
  // Filled in before `folder` can move on, so a missing part is reported with the folder that was
  // searched for it.
  Unreached why{Unreached::Cause::NoFolder, 0, part, folder};
  const ResolvedName soFar = resolveDosName(part);
  if (soFar.status == ResolvedName::Status::Refused) {
    why.cause = Unreached::Cause::Unlistable;
    return why;
  }
  if (soFar.status == ResolvedName::Status::MissingDirectory) return why;
  // The last part need not exist or be a folder here; what matters is the way to it.
  if (last) return std::nullopt;
  const HostEntry entry = hostEntry(soFar.path);
  if (entry.exists && entry.facts.directory) {
    folder = soFar.path;
    return std::nullopt;
  }
  // A part that exists without being a folder, or that loops, is itself the obstacle, so hostPath
  // changes from the searched folder to that part.
  if (entry.exists || entry.error == ELOOP) {
    why.cause = entry.exists ? Unreached::Cause::NotAFolder : Unreached::Cause::LinkLoop;
    why.hostPath = soFar.path;
  }
  return why;
}

}  // namespace

Place placeOf(const Text& dosName) {
  Place place;
  place.dosName = untilNul(dosName);
  const ResolvedName resolved = resolveDosName(place.dosName);
  place.status = resolved.status;
  place.path = resolved.path;
  place.error = resolved.error;
  // For a name that did not resolve there is nothing to look at, and `entry` keeps its defaults.
  if (place.reached()) place.entry = hostEntry(place.path);
  return place;
}

Unreached whyUnreached(const Text& rawName) {
  const Text name(untilNul(rawName));
  // The parts as the resolution takes them: ".." worked out on the text.
  const DosPath path = parseDosPath(name);
  // Checked before startFolder, which takes the mapping's folder as the start of the walk.
  if (path.drive && !driveMapping(*path.drive).usable()) {
    return {Unreached::Cause::Drive, *path.drive, name, {}};
  }
  std::string folder = startFolder(path);
  if (path.climbsAboveRoot()) {
    return {Unreached::Cause::AboveRoot, 0, name.substr(0, path.aboveRootAt), folder};
  }
  // For C:\A\B\F the prefixes are C:\A, C:\A\B and the whole name; if A is a file, the first step
  // ends the walk with NotAFolder.
  for (std::size_t i = 0; i < path.parts.size(); ++i) {
    const bool last = i + 1 == path.parts.size();
    if (const std::optional<Unreached> why = stopAt(dosPrefix(path, i + 1), last, folder)) {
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
    case Unreached::Cause::LinkLoop:
      return part + " is a loop of symbolic links (" + host + ")";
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
      // strerror may reuse its buffer, so the text is copied into the returned string at once.
      return std::strerror(error);
  }
}

}  // namespace talvik::check
