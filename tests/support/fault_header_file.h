// Header files for the crash and device-fault tests: every record differs
// from every other in all its bytes, so a write to the wrong place, a lost
// byte or a torn record shows; and the check of what a run that was cut
// short may have left behind.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talvik::test {

struct FaultHeaderFile {
  std::string bytes;
  /// Indexes (from 0) of the records whose deleted flag is set, in file order.
  std::vector<std::size_t> deleted;
};

/// One record per entry of `deletedFlags`; with `tailBytes` above 0 the last
/// record is cut to its first `tailBytes` bytes (at least 25, so that its
/// attribute byte is there).
FaultHeaderFile patternedHeaderFile(const std::vector<bool>& deletedFlags,
                                    std::size_t tailBytes = 0);

/// The sender name of record `index`, unique per record, as the screen shows it.
std::string faultSender(std::size_t index);

/// Empty when `after` is something an interrupted or failed run may leave of
/// `before`: only attribute bytes changed, each either as it was or one less
/// where the deleted flag was set; the same length, or, when `before` ends in
/// a partial record, that record completed with the zeros it reads as
/// (a write that was cut short between completing the record and clearing
/// its flag leaves it so: still deleted, and offered again).
/// Otherwise the first thing that is wrong.
std::string unsoundChange(const std::string& before, const std::string& after);

/// Whether record `index` has its deleted flag cleared in `after` (it was set
/// in `before`).
bool undeletedIn(const std::string& before, const std::string& after, std::size_t index);

/// Whether record `index` has the attribute byte it had in `before`.
bool untouchedIn(const std::string& before, const std::string& after, std::size_t index);

}  // namespace talvik::test
