// Stand-ins for this project's ramsg programs, answering the probe as
// rules/process/ramsg_probe.h says they do, and copies of talvik and
// talvik-check in a prefix laid out as an installation, so that the two
// they name as installed are these stand-ins.
#pragma once

#include <string>

#include "process/ramsg_probe.h"
#include "tests/support/temp_dir.h"

namespace talvik::test {

/// Writes an executable stand-in at `path` that answers --talvik-probe as
/// a ramsg of `kind` does: ready, or refused with `refusal`. Any other run
/// appends "args=...", "RA=..." and "TALVIK_DRIVE_C=..." lines to
/// `logPath`, then, where it refuses, says `refusal` on standard error and
/// exits 125.
void writeProbedRamsg(const std::string& path, RamsgKind kind, const std::string& logPath,
                      const std::string& refusal = {});

/// Writes an executable stand-in that answers no probe: it records every
/// run as writeProbedRamsg's does, the probe's too, and exits `status`.
void writeRecordingRamsg(const std::string& path, const std::string& logPath, int status = 0);

/// `prefix`/bin/talvik, and `prefix`/bin/talvik-check where `checkBinary`
/// is given, copies of the programs under test, with the bridge and the
/// native ramsg as ready stand-ins in `prefix`/lib/talvik/{bin,native}/ramsg
/// that log to `prefix`/bridge.log and `prefix`/native.log; `prefix` is
/// the folder `relative` of `dir`.
struct InstalledPrefix {
  InstalledPrefix(const TempDir& dir, const std::string& checkBinary = {},
                  const std::string& relative = "prefix");
  std::string talvik;
  std::string check;
  std::string bridge;
  std::string native;
  std::string bridgeLog;
  std::string nativeLog;
};

}  // namespace talvik::test
