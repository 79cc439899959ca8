// DOS names on the host: drive letters through TALVIK_DRIVE_X variables,
// both separators, case-insensitive matching of existing components.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "files/host_io.h"

namespace talvik {

struct ResolvedName {
  enum class Status {
    Ok,                ///< `path` names the file (which may not exist yet)
    MissingDirectory,  ///< a drive without a mapping or a missing directory
    Refused,           ///< not there as spelt, and its directory cannot be listed
    Failed,            ///< the host failed to tell (`error`): a device fault, a refusal
  };
  Status status;
  std::string path;  ///< the host path, with existing components as spelt on disk
  int error = 0;     ///< for Failed: the host's errno
  /// For Ok: the last component was found on disk (as spelt or by its
  /// case), so an opening that then finds nothing met a rename or removal.
  bool existed = false;
  /// For Ok with `existed`: what the host said of the last component when
  /// it was looked up as spelt, where that is no link (so that following
  /// links would have said the same); nothing otherwise.
  std::optional<HostFileFacts> facts = std::nullopt;
  /// For Ok: every part was found on disk as the name spells it, none by
  /// its case, so that while each is still there as spelt the name resolves
  /// to this path again, whatever else the folders came to hold.
  bool asSpelt = true;
};

/// Whether the host's `error` for a name says that it is not there, or
/// leads nowhere (a link loop, a name too long), rather than that the host
/// failed to tell.
bool notThere(int error);

/// Resolves a DOS-style name against the host's file system. The name ends
/// at its first NUL byte. ".." drops the component before it, as on DOS,
/// before the host sees the name, so a link never changes where it leads.
ResolvedName resolveDosName(const Text& name);

/// The host folder that drive `letter` stands for: its TALVIK_DRIVE_X
/// folder, else on a host with drives of its own that drive's root
/// ("C:\" for C:); nothing where it stands for none.
std::optional<std::string> driveHostFolder(char letter);

/// For tests alone: the kept matches' rule takes the time to be this far
/// ahead of the host's clock (0 as the run starts), so that a folder is
/// old enough for it without a second's wait.
void setFolderClockAheadForTests(std::int64_t nanoseconds);

/// `entry` within `directory`: a '/' between them unless `directory` is
/// empty or ends in one already.
std::string joinPath(std::string_view directory, std::string_view entry);

}  // namespace talvik
