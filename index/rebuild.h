// The index rebuilt from MSGHDR.BBS: MSGIDX.BBS, MSGTOIDX.BBS and
// MSGINFO.BBS made to agree with the headers, by the base's own rules,
// under the lock the board's programs take, each changed file replaced
// whole by a rename.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvik::index {

/// What would stop a rebuild before it locks or writes anything: the base
/// not found, a file of it that is missing, not an ordinary file, a link
/// or not readable, a folder that takes no new file. Nothing when a
/// rebuild would go on. Writes, locks and changes nothing.
std::optional<std::string> rebuildRefusal();

/// Rebuilds the index and says per file what changed, then that the index
/// agrees; a refusal or failure goes to standard error after `program`'s
/// name and says in what state it left each index file. 0 when done or
/// nothing was needed, 1 when it refused or failed.
int rebuildIndex(std::string_view program);

}  // namespace talvik::index
