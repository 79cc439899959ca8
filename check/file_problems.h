// What can stop the tool at a file of the installation, whichever file it
// is: a name that leads nowhere, a file that is missing or not an ordinary
// file, another program's lock.
#pragma once

#include <string>

#include "host_file.h"
#include "names.h"
#include "report.h"
#include "files/opening_rules.h"

namespace talvik::check {

/// Reports that `place`, a name that does not resolve, stops the tool's
/// opening `when` (as "as it opens MSGHDR.BBS"); `advice` ends the fix
/// unless a drive mapping is at fault.
void reportUnreached(const Place& place, const std::string& when, const std::string& advice,
                     Report& report);

/// Reports `file` (as "CONFIG.RA") missing at `place`, where the tool's
/// opening `when` would create it: a link that leads nowhere, a lookup
/// refused, a folder where nothing can be made, or else `created`, what the
/// tool would do with the empty file it makes there. `fix` goes with each
/// but the refused lookup.
void reportMissing(const std::string& file, const Place& place, const std::string& when,
                   const std::string& created, const std::string& fix, Report& report);

/// Reports `file` at `place` as a folder, a device or a pipe; `advice`
/// ends the fix.
void reportNotOrdinary(const std::string& file, const Place& place, const std::string& when,
                       const std::string& advice, Report& report);

/// Why an opening to write `file` at `place` is refused with `hostError`,
/// and what to do: a read-only medium and an append-only or immutable file
/// in words of their own, any other refusal as `permission` says.
struct WriteRefusal {
  std::string what;
  std::string fix;
};
WriteRefusal writeRefusal(const std::string& file, const Place& place, int hostError,
                          const Report& report, const WriteRefusal& permission);

/// The fix for another program's lock on `file`.
std::string lockFix(const std::string& file);

/// One of talvik's openings of a file that the check holds open to read:
/// which file, when talvik opens it, how the opening was predicted, the fix
/// where the user cannot read it, whether it writes (so that any lock of
/// another program conflicts with it, else only a write lock) and how the
/// lock it meets is named ("a lock", "a write lock").
struct ToolOpening {
  std::string file;
  std::string when;
  PredictedOpening predicted;
  std::string readFix;
  bool writing = false;
  std::string lockMet;
};

/// Reports the first refusal that keeps `opening` from `file`, in this
/// order: another program lets no one open it, the user cannot read it,
/// another program holds a lock that it conflicts with; false where none
/// does.
bool reportOpeningRefused(const ToolOpening& opening, const ReadOnlyFile& file, Report& report);
/// The last of those alone, for an opening whose permissions were asked
/// apart.
bool reportLockMet(const ToolOpening& opening, const ReadOnlyFile& file, Report& report);

}  // namespace talvik::check
