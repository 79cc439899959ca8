// Settings and command lines as the sysop types them in the host's own
// shell: POSIX sh, or cmd.exe on Windows. What the tools advise must work
// as it stands when typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik {

struct TypedVariable {
  std::string name;
  std::string value;
};

/// A setting that lasts in that shell: "export RA='C:\RA'" on POSIX,
/// "set RA=C:\RA" on Windows ("set "NAME=value"" where the value holds
/// one of cmd.exe's operators).
std::string typedSetting(std::string_view name, std::string_view value);

/// `folder` put first on PATH for the rest of the session:
/// "export PATH='folder':"$PATH"", or "set "PATH=folder;%PATH%"".
std::string typedPathFirst(std::string_view folder);

/// One line that runs `program` with `argument`, `variables` set for it:
/// "RA='C:\RA' TALVIK_DRIVE_C='/srv/bbs/c' '/usr/lib/talvik/bin/ramsg' index",
/// or "set "RA=C:\RA" && "C:\talvik\native\ramsg.exe" index". Nothing where
/// a value or the program holds what that shell cannot take as typed (a
/// control character; on Windows also a '"' or a '%').
std::optional<std::string> typedCommand(const std::vector<TypedVariable>& variables,
                                        std::string_view program, std::string_view argument);

}  // namespace talvik
