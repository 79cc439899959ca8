/*
 * Writes small shell scripts that act as ramsg, and lays out a folder with copies of the real
 * programs beside them. Both script writers share one recording snippet, which appends to a log.
 * InstalledPrefix ties the helpers together: it fixes the paths first, then copies the binaries
 * and writes two probe-answering scripts with separate logs, so a test can tell which one ran.
 */
#include "tests/support/ramsg_stand_ins.h"

#include <sys/stat.h>

#include <filesystem>

#include "demo/board.h"

namespace talvik::test {
namespace {

// The recording part of each stand-in: its arguments and what it was
// given of the environment that ramsg needs.
std::string recording(const std::string& logPath) {
  // printf repeats its format for each argument, so one run adds three lines; run with a and b,
  // the first of them reads args=a b.
  return "printf '%s\\n' \"args=$*\" \"RA=$RA\" \"TALVIK_DRIVE_C=$TALVIK_DRIVE_C\" >> '" + logPath +
         "'\n";
}

void writeExecutable(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  demo::writeFile(path, text);
  ::chmod(path.c_str(), 0755);
}

void copyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0755);
}

}  // namespace

void writeProbedRamsg(const std::string& path, RamsgKind kind, const std::string& logPath,
                      const std::string& refusal) {
  std::string answer = ramsgProbeText(kind, refusal);
  // The probe must be the sole argument. Its branch exits before the recording, so a probe leaves
  // no line in the log.
  std::string script = "#!/bin/sh\nif [ \"$#\" = 1 ] && [ \"$1\" = --talvik-probe ]; then\n  printf '%s' '" +
                       answer + "'\n  exit " + (refusal.empty() ? "0" : "125") + "\nfi\n" +
                       recording(logPath);
  if (!refusal.empty()) script += "echo 'ramsg: " + refusal + "' >&2\nexit 125\n";
  writeExecutable(path, script);
}

void writeRecordingRamsg(const std::string& path, const std::string& logPath, int status) {
  writeExecutable(path, "#!/bin/sh\n" + recording(logPath) + "exit " + std::to_string(status) + "\n");
}

InstalledPrefix::InstalledPrefix(const TempDir& dir, const std::string& checkBinary,
                                 const std::string& relative)
    : talvik(dir.path(relative + "/bin/talvik")),
      bridge(dir.path(relative + "/lib/talvik/bin/ramsg")),
      native(dir.path(relative + "/lib/talvik/native/ramsg")),
      bridgeLog(dir.path(relative + "/bridge.log")),
      nativeLog(dir.path(relative + "/native.log")) {
  copyExecutable(TALVIK_BINARY, talvik);
  // Without a checkBinary, check stays an empty string.
  if (!checkBinary.empty()) {
    check = dir.path(relative + "/bin/talvik-check");
    copyExecutable(checkBinary, check);
  }
  writeProbedRamsg(bridge, RamsgKind::Bridge, bridgeLog);
  writeProbedRamsg(native, RamsgKind::Native, nativeLog);
}

}  // namespace talvik::test
