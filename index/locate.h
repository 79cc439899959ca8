// Where talvik-index finds the message base: RA, the drive variables and
// CONFIG.RA's base directory field, by the very rules and code with which
// talvik finds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace talvik::index {

/// The base's files by the names they have in its host folder (a missing
/// one as the board spells it).
struct BaseLocation {
  Text directory;       ///< the base directory's DOS name, ending in "\"
  std::string folder;   ///< its host folder
  std::string header;   ///< MSGHDR.BBS
  std::string index;    ///< MSGIDX.BBS
  std::string toIndex;  ///< MSGTOIDX.BBS
  std::string info;     ///< MSGINFO.BBS
  std::string text;     ///< MSGTXT.BBS
};

/// Fills `found`; nothing, or the plain sentence why the base cannot be
/// found (it ends in what to set or fix).
std::optional<std::string> locateBase(BaseLocation& found);

/// Installation bytes and host names for a plain message: printable ASCII
/// as it is, every other byte '?', so that no byte acts on a terminal.
std::string plain(std::string_view bytes);

}  // namespace talvik::index
