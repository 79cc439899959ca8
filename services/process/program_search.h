// Finding a program along PATH as the shell that runs "ramsg index" does.
#pragma once

#include <optional>
#include <string>

namespace talvik {

/// What the shell searches where PATH is not set at all.
inline constexpr const char* kDefaultSearchPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

/// A regular file that this process may run (its effective ids, as exec
/// checks them).
bool isExecutableFile(const std::string& path);

/// Whether the system would start `path` as a program: an executable file
/// and, where it is a script ("#!"), one whose interpreter is one too.
bool startsAsProgram(const std::string& path);

/// The first PATH folder's `program` that is an executable file, as a
/// path that begins with that folder (an empty PATH entry is "."); PATH
/// unset is kDefaultSearchPath, PATH set but empty is the current folder.
std::optional<std::string> findOnPath(const std::string& program);

}  // namespace talvik
