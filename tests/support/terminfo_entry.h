// Reads a terminal type's terminfo entry in the test process, apart from the
// tool's own reading of it, so that tests can type the keys that type of
// terminal sends. Kept apart: term.h defines every capability name as a macro.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvik::test {

/// A key string capability and the bytes the entry gives for it.
struct TerminfoKey {
  std::string capability;  ///< e.g. "kf1"
  std::string sequence;    ///< e.g. "\033OP"
};

/// What the tests need of one terminfo entry.
struct TerminfoEntry {
  std::vector<TerminfoKey> keys;  ///< The asked-for keys the entry defines, in the order asked.
  int colours = -1;               ///< The "colors" number; -1 when the entry has none.
};

/// The entry of `term`, with those of `keyCapabilities` it defines; nothing
/// when no entry of that name is installed. The tool's own terminfo state is
/// left as it was.
std::optional<TerminfoEntry> readTerminfoEntry(const std::string& term,
                                               const std::vector<std::string>& keyCapabilities);

}  // namespace talvik::test
