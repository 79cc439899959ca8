// DOS names as text: the drive, the separators, "." and "..", and the
// wildcards, worked out before the host sees any part of the name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik {

inline bool isDosSeparator(char c) { return c == '\\' || c == '/'; }

/// Whether a name holds "*" or "?", which no opening takes.
inline bool hasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

struct DosPath {
  std::optional<char> drive;  ///< "X:" at the start, upper-cased
  bool rooted = false;        ///< a separator right after the drive, or first
  /// The components after "." is dropped and each ".." has taken the one
  /// before it. A relative name without a drive may keep leading "..".
  std::vector<std::string> parts;
  /// Where a ".." climbs above the root (of the drive, or of "\"): the end
  /// of that ".." in the name; npos when none does.
  std::size_t aboveRootAt = std::string_view::npos;
  bool climbsAboveRoot() const { return aboveRootAt != std::string_view::npos; }
};

/// The name, up to its first NUL byte, taken apart. Doubled separators
/// count as one. ".." is worked out on the text alone: what lies before it
/// need not exist, and a link never changes where it leads.
DosPath parseDosPath(std::string_view name);

/// The DOS name of the path's drive, root and first `count` parts.
std::string dosPrefix(const DosPath& path, std::size_t count);

}  // namespace talvik
