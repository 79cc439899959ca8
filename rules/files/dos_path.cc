/*
 * Splits a DOS name in one left-to-right pass, keeping the parts as a stack that ".." pops, and
 * joins the leading parts back into a name with backslashes.
 */
#include "files/dos_path.h"

#include "core/text.h"

namespace talvik {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

DosPath parseDosPath(std::string_view name) {
  name = untilNul(name);
  DosPath path;
  std::size_t at = 0;
  if (name.size() >= 2 && name[1] == ':' && isLetter(name[0])) {
    path.drive = upperCase(name[0]);
    at = 2;
  }
  path.rooted = at < name.size() && isDosSeparator(name[at]);
  // A name on a drive starts at the drive's root even without a separator.
  const bool hasRoot = path.drive || path.rooted;
  std::size_t leadingParents = 0;
  while (at < name.size()) {
    while (at < name.size() && isDosSeparator(name[at])) ++at;
    const std::size_t begin = at;
    while (at < name.size() && !isDosSeparator(name[at])) ++at;
    if (at == begin) break;
    const std::string_view part = name.substr(begin, at - begin);
    if (part == ".") continue;
    if (part != "..") {
      path.parts.emplace_back(part);
      continue;
    }
    // The first leadingParents entries are kept ".." parts, which a later ".." must not pop: in
    // "..\a\..\.." the third part removes a, then the fourth finds size 1 against 1 and is kept as
    // a second "..".
    if (path.parts.size() > leadingParents) {
      path.parts.pop_back();
    } else if (!hasRoot) {
      path.parts.emplace_back(part);
      ++leadingParents;
    } else if (!path.climbsAboveRoot()) {
      // Only the first climb is recorded, at 5 for "C:\..\a", and the parts after it are still
      // collected.
      path.aboveRootAt = at;
    }
  }
  return path;
}

std::string dosPrefix(const DosPath& path, std::size_t count) {
  std::string name;
  if (path.drive) name = std::string{*path.drive, ':'};
  if (path.rooted) name += '\\';
  for (std::size_t i = 0; i < count && i < path.parts.size(); ++i) {
    if (i > 0) name += '\\';
    name += path.parts[i];
  }
  return name;
}

}  // namespace talvik
