// The command interpreter that runs "ramsg index": the first COMSPEC entry
// of the environment, else the host's own shell.
#pragma once

#include <string>
#include <vector>

namespace talvik {

struct Interpreter {
  std::string path;
  bool fromComspec = false;  ///< false: the host's default
};

/// On POSIX the first entry spelt exactly "COMSPEC=", else /bin/sh; on
/// Windows the name in any case, else the system folder's cmd.exe.
Interpreter interpreterFrom(const std::vector<std::string>& environment);

}  // namespace talvik
