// The bridge's temporary folder: made fresh for each run and held by a lock
// for as long as the run (and the dosbox it starts) lives, so that a later
// run can tell a folder that a killed run left behind from a live one's.
#pragma once

#include <string>

namespace talvik::bridge {

/// The name every such folder has before mkdtemp's six characters.
inline constexpr const char* kTemporaryPrefix = "talvik-ramsg.";
/// The file in it whose lock says the run that made it still lives.
inline constexpr const char* kOwnerLock = "owner.lock";

/// Removes what killed runs left under the temporary base, then makes a
/// new folder there, owned by every way out (see ownTemporaryFolder), with
/// its lock held. The lock's descriptor passes to dosbox, so the folder is
/// live until dosbox ends as well.
std::string makeTemporaryFolder();

}  // namespace talvik::bridge
