// What the bridge needs before dosbox starts: dosbox itself, the command
// tail for RAMSG, the RemoteAccess directory and RAMSG in it, the drives to
// mount. Each is found the way the tool finds it, or the run fails plainly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"

namespace talvik::bridge {

/// Which file a name led to when it was resolved.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct Drive {
  char letter;           ///< 'A' to 'Y'
  std::string hostPath;  ///< absolute, as TALVIK_DRIVE_X names it
};

struct Installation {
  Text raValue;            ///< as the tool reads it: the last RA entry, upper-cased
  char raDrive;            ///< the drive letter of RA
  Text raDosDirectory;     ///< "\RA": RA without its drive, '..' worked out
  std::string raHostPath;  ///< where RA resolves on the host
  FileIdentity raFolder;   ///< the folder raHostPath led to
  Text ramsgName;          ///< "RAMSG.COM", "RAMSG.EXE" or "RAMSG.BAT", as DOS looks first
  std::string ramsgHostPath;  ///< where that name resolves on the host
  FileIdentity ramsg;         ///< the file ramsgHostPath led to
  std::vector<Drive> drives;
  char scratchDrive;  ///< a letter no mapped drive uses, for the bridge's own files
};

/// The dosbox program along PATH, as an absolute path.
std::string findDosbox();

/// The arguments joined by single blanks, as DOS's command line would carry
/// them to `installation`'s RAMSG; fails on what that line cannot hold.
Text commandTail(const std::vector<std::string>& arguments, const Installation& installation);

/// RA, its directory and RAMSG in it, and every mapped drive.
Installation findInstallation();

/// Whether `component` is a name DOS can spell: up to eight characters, then
/// a dot and up to three more, none that DOS keeps for itself.
bool isDosName(const Text& component);

}  // namespace talvik::bridge
