// One run of RAMSG in dosbox, headless: a temporary folder holds dosbox's
// configuration, a home of its own and a scratch drive for the batch file
// that runs RAMSG, RAMSG's output and its errorlevel.
#pragma once

#include <string>

#include "locate.h"
#include "core/text.h"

namespace talvik::bridge {

/// "C:\RA\RAMSG.COM": RAMSG by its full name, as DOS is to find it.
Text ramsgFullName(const Installation& installation);

/// Whether RAMSG is a batch file, which runs in a shell of its own.
bool isBatch(const Installation& installation);

/// The longest argument text that reaches RAMSG whole: DOS's command tail
/// holds 126 characters, the blank before the arguments included, and a
/// batch file's shell takes "/C" and the batch file's name from them too.
std::size_t longestTail(const Installation& installation);

/// The batch file that runs `tail` through RAMSG in `installation`'s RA
/// directory, with its output and errorlevel on the scratch drive.
std::string runBatch(const Installation& installation, const Text& tail);

/// dosbox's configuration: no window, no sound, each drive mounted from
/// `folder`/drives, the scratch drive from `folder`/dos, then the batch.
std::string configuration(const Installation& installation, const std::string& folder);

/// Runs RAMSG with `tail` through `dosbox`, shows what it printed and
/// returns its errorlevel (0 where none can be had). Fails plainly when
/// dosbox fails or does not get to run RAMSG.
int runRamsg(const std::string& dosbox, const Installation& installation, const Text& tail);

}  // namespace talvik::bridge
