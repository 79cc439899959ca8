/*
 * Finds what stands behind a DOS drive letter on this host and words it as a report line or as
 * advice. driveMapping gathers the variable's value and the folder that the drive lookup gives,
 * and stateOf reduces the two to one state. driveLine and driveFix switch on that state, so both
 * describe a drive from the same facts. DriveLines puts a drive's line in the report once, however
 * often the drive comes up.
 */
#include "drives.h"

#include "host_file.h"
#include "files/dos_names.h"
#include "files/dos_path.h"
#include "installation/drive_variables.h"
#include "core/environment.h"

namespace talvik::check {
namespace {

// The order of the tests matters. A folder found while the variable is unset or empty did not come
// from the variable, so it is judged first, as the computer's own drive; only without one do Unset
// and Empty apply. A value with text in it is checked on the host itself, whatever the lookup
// gave.
DriveMapping::State stateOf(const std::optional<std::string>& value,
                           const std::optional<std::string>& folder) {
  if (folder && (!value || value->empty())) {
    const HostEntry root = hostEntry(*folder);
    return root.exists && root.facts.directory ? DriveMapping::State::OwnDrive
                                               : DriveMapping::State::NoOwnDrive;
  }
  if (!value) return DriveMapping::State::Unset;
  if (value->empty()) return DriveMapping::State::Empty;
  const HostEntry entry = hostEntry(*value);
  return entry.exists && entry.facts.directory ? DriveMapping::State::Folder
                                               : DriveMapping::State::NotAFolder;
}

}  // namespace

DriveMapping driveMapping(char letter) {
  DriveMapping drive;
  drive.letter = upperCase(letter);
  // The tool's own lookup, and the value as it is.
  const std::optional<std::string> value = driveVariableValue(drive.letter);
  const std::optional<std::string> folder = driveHostFolder(drive.letter);
  drive.state = stateOf(value, folder);
  // True for an empty value too, which lets the OwnDrive and NoOwnDrive texts tell "is empty" from
  // "is not set".
  drive.variableSet = value.has_value();
  if (value) drive.value = *value;
  if (folder) drive.folder = *folder;
  // Searched for only when the variable is missing altogether: one that is set but empty leaves
  // otherCase without a value.
  if (!value) drive.otherCase = driveVariableInOtherCase(drive.letter, environmentEntries());
  return drive;
}

std::optional<char> driveOf(const Text& dosName) { return parseDosPath(dosName).drive; }

std::string driveLine(const DriveMapping& drive, const Report& report) {
  const std::string head = std::string("drive ") + drive.letter + ": " + driveVariable(drive.letter);
  const std::string assigned = head + "=" + report.host(drive.value);
  switch (drive.state) {
    case DriveMapping::State::Unset:
      if (drive.otherCase) {
        return head + " is not set; " + report.host(*drive.otherCase) +
               " is, but is not taken for it";
      }
      return head + " is not set";
    case DriveMapping::State::Empty:
      return head + " is empty, as if not set";
    case DriveMapping::State::Folder:
      return assigned + ", a folder";
    case DriveMapping::State::OwnDrive:
      return head + (drive.variableSet ? " is empty" : " is not set") + ", so " +
             report.host(drive.folder) + ", a folder of this computer's own";
    case DriveMapping::State::NoOwnDrive:
      return head + (drive.variableSet ? " is empty" : " is not set") +
             ", and this computer has no drive " + drive.letter + ":";
    case DriveMapping::State::NotAFolder:
      break;
  }
  // A relative value depends on where the program was started, so the text names the current
  // directory it was tried from.
  if (!isAbsoluteHostPath(drive.value)) {
    return assigned + ", not a folder seen from " + report.host(currentDirectory()) +
           " (a relative path)";
  }
  return assigned + ", not a folder";
}

// An empty result means that the drive needs no change.
std::string driveFix(const DriveMapping& drive, const Report& report) {
  const std::string name = driveVariable(drive.letter);
  const std::string letter = std::string(1, drive.letter) + ":";
  switch (drive.state) {
    case DriveMapping::State::Unset:
      if (drive.otherCase) {
        return name + " is not set, but " + report.host(*drive.otherCase) +
               " is: a drive variable's name must be upper case; rename it " + name;
      }
      return name + " is not set: set it to the host folder of drive " + letter;
    case DriveMapping::State::Empty:
      return name + " is empty: set it to the host folder of drive " + letter;
    case DriveMapping::State::Folder:
    case DriveMapping::State::OwnDrive:
      return {};
    case DriveMapping::State::NoOwnDrive:
      return "this computer has no drive " + letter + " and " + name +
             " does not map it: set " + name + " to the folder that stands for drive " + letter;
    case DriveMapping::State::NotAFolder:
      break;
  }
  if (!isAbsoluteHostPath(drive.value)) {
    return name + "=" + report.host(drive.value) + " is relative and names no folder from " +
           report.host(currentDirectory()) + ": set it to the absolute host path of drive " +
           letter;
  }
  return name + "=" + report.host(drive.value) +
         " is not a folder: set it to the host folder of drive " + letter;
}

void DriveLines::showMapped() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // Goes by the variable and not the state: a drive whose variable is empty is listed, one of
    // the computer's own without a variable is not.
    if (driveMapping(letter).variableSet) show(letter);
  }
}

void DriveLines::showDriveOf(const Text& dosName) {
  if (const std::optional<char> letter = driveOf(dosName)) show(*letter);
}

void DriveLines::show(char letter) {
  // Slots count from 'A', so 'C' is slot 2. The letter must be upper case: 'c' would give 34, past
  // the 26 letters.
  bool& shown = shown_[static_cast<std::size_t>(letter - 'A')];
  if (shown) return;
  shown = true;
  report_.line(driveLine(driveMapping(letter), report_));
}

}  // namespace talvik::check
