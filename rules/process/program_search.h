// Finding a program as the shell that runs "ramsg index" does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik {

/// What the shell searches where PATH is not set at all.
inline constexpr const char* kDefaultSearchPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

/// The value of the variable `name` as a POSIX shell takes it from
/// `environment`: where the name has more than one entry, the last (dash
/// and bash alike keep the last and pass only that one on).
std::optional<std::string> shellVariable(const std::vector<std::string>& environment,
                                         std::string_view name);

/// A regular file that this process may run (its effective ids, as exec
/// checks them).
bool isExecutableFile(const std::string& path);

/// Whether the system would start `path` as a program: an executable file
/// and, where it is a script ("#!"), one whose interpreter is one too.
bool startsAsProgram(const std::string& path);

/// POSIX: the first PATH folder's `program` that is an executable file, as
/// a path that begins with that folder (an empty PATH entry is "."); PATH
/// as the shell takes it (shellVariable), unset is kDefaultSearchPath, set
/// but empty is the current folder.
std::optional<std::string> findOnPath(const std::string& program);

/// `path` from the root of its file system: as it is where it is so
/// already, else from the current folder ("./ramsg" in /srv/bin is
/// /srv/bin/ramsg); nothing where the current folder cannot be told.
std::optional<std::string> fullPath(const std::string& path);

/// The program that the interpreter of "ramsg index" runs for the command
/// `name`: on POSIX findOnPath; on Windows as cmd.exe looks, the current
/// folder first, then each PATH folder, each with every ending of PATHEXT
/// in turn.
std::optional<std::string> findCommand(const std::string& name);

}  // namespace talvik
