// Whether DOS inside dosbox reaches the very folder and RAMSG that the
// bridge found: dosbox looks names up by its own rules (any case, the first
// it meets; a path only so long), so what it could take for another entry
// is refused before it starts.
#pragma once

#include <string>

#include "locate.h"
#include "core/text.h"

namespace talvik::bridge {

/// The longest directory DOS keeps as a drive's current one: the '\' and
/// the names after the drive.
inline constexpr std::size_t kLongestDosDirectory = 64;

/// Why dosbox, entering `installation`'s RA directory from its drive's
/// root and opening its RAMSG, could meet other host entries than the ones
/// the bridge resolved; empty when it can meet only those: the directory
/// fits DOS, each name is ASCII, none has a twin that differs only in case
/// or trailing dots (which dosbox drops), a name with '~' has no long name
/// beside it that dosbox would shorten to the same, and the folder and
/// RAMSG reached are the very ones (device and inode) resolved.
std::string whyDosboxMayMissRamsg(const Installation& installation);

/// Fails plainly, before dosbox starts, where whyDosboxMayMissRamsg says why.
void checkDosboxReachesRamsg(const Installation& installation);

/// Fails plainly, once dosbox has ended, where the board changed while
/// RAMSG ran so that dosbox may have run another one than the one found.
void checkRamsgStillTheOneFound(const Installation& installation);

/// `path` as a batch file line must hold it: each '%' doubled, since a
/// batch file expands the text between two of them.
Text escapedForBatch(const Text& path);

}  // namespace talvik::bridge
