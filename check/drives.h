// The drive variables: which host folder stands for a DOS drive, as the
// file services look it up.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "report.h"
#include "core/text.h"

namespace talvik::check {

struct DriveMapping {
  /// The variable's state; where it is unset or empty on a host with
  /// drives of its own (Windows), the drive is that host drive, there or
  /// not.
  enum class State { Unset, Empty, Folder, NotAFolder, OwnDrive, NoOwnDrive };
  char letter = 'C';  ///< upper case
  State state = State::Unset;
  bool variableSet = false;
  std::string value;  ///< the variable's value
  std::string folder;  ///< the host folder it stands for, if any
  /// For Unset: an entry that is the variable in another letter case.
  std::optional<std::string> otherCase;
  bool usable() const { return state == State::Folder || state == State::OwnDrive; }
};

/// TALVIK_DRIVE_X for the drive letter `letter` (either case).
DriveMapping driveMapping(char letter);

/// The drive a DOS name starts with ("C:..." gives 'C'), if any.
std::optional<char> driveOf(const Text& dosName);

/// The drive's line: "drive C: TALVIK_DRIVE_C=/srv/bbs/c, a folder".
std::string driveLine(const DriveMapping& drive, const Report& report);

/// What is wrong with an unusable drive and what to do, in one sentence.
std::string driveFix(const DriveMapping& drive, const Report& report);

/// Shows each drive's line once, the first time it matters.
class DriveLines {
 public:
  explicit DriveLines(const Report& report) : report_(report) {}
  /// Every drive whose variable is set, A to Z.
  void showMapped();
  /// The drive `dosName` starts with, if it has one.
  void showDriveOf(const Text& dosName);

 private:
  void show(char letter);
  const Report& report_;
  std::array<bool, 26> shown_{};
};

}  // namespace talvik::check
