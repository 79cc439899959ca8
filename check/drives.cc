#include "check/drives.h"

#include <cstdlib>

#include "check/host_file.h"

namespace talvik::check {
namespace {

std::string variableName(char letter) { return std::string("TALVIK_DRIVE_") + letter; }

bool isRelative(const std::string& path) { return path.empty() || path.front() != '/'; }

// The tool's own lookup: std::getenv, the value as it is, a folder or nothing.
DriveMapping::State stateOf(const char* value) {
  if (value == nullptr) return DriveMapping::State::Unset;
  if (*value == '\0') return DriveMapping::State::Empty;
  const HostEntry entry = hostEntry(value);
  return entry.exists && entry.facts.directory ? DriveMapping::State::Folder
                                               : DriveMapping::State::NotAFolder;
}

}  // namespace

DriveMapping driveMapping(char letter) {
  DriveMapping drive;
  drive.letter = upperCase(letter);
  const char* value = std::getenv(variableName(drive.letter).c_str());
  drive.state = stateOf(value);
  if (value != nullptr) drive.value = value;
  return drive;
}

std::optional<char> driveOf(const Text& dosName) {
  if (dosName.size() < 2 || dosName[1] != ':') return std::nullopt;
  const char letter = upperCase(dosName[0]);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return letter;
}

std::string driveLine(const DriveMapping& drive, const Report& report) {
  const std::string head = std::string("drive ") + drive.letter + ": " + variableName(drive.letter);
  const std::string assigned = head + "=" + report.host(drive.value);
  switch (drive.state) {
    case DriveMapping::State::Unset:
      return head + " is not set";
    case DriveMapping::State::Empty:
      return head + " is empty, as if not set";
    case DriveMapping::State::Folder:
      return assigned + ", a folder";
    case DriveMapping::State::NotAFolder:
      break;
  }
  if (isRelative(drive.value)) {
    return assigned + ", not a folder seen from " + report.host(currentDirectory()) +
           " (a relative path)";
  }
  return assigned + ", not a folder";
}

std::string driveFix(const DriveMapping& drive, const Report& report) {
  const std::string name = variableName(drive.letter);
  const std::string letter = std::string(1, drive.letter) + ":";
  switch (drive.state) {
    case DriveMapping::State::Unset:
      return name + " is not set: set it to the host folder of drive " + letter;
    case DriveMapping::State::Empty:
      return name + " is empty: set it to the host folder of drive " + letter;
    case DriveMapping::State::Folder:
      return {};
    case DriveMapping::State::NotAFolder:
      break;
  }
  if (isRelative(drive.value)) {
    return name + "=" + report.host(drive.value) + " is relative and names no folder from " +
           report.host(currentDirectory()) + ": set it to the absolute host path of drive " +
           letter;
  }
  return name + "=" + report.host(drive.value) +
         " is not a folder: set it to the host folder of drive " + letter;
}

void DriveLines::showMapped() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (driveMapping(letter).state != DriveMapping::State::Unset) show(letter);
  }
}

void DriveLines::showDriveOf(const Text& dosName) {
  if (const std::optional<char> letter = driveOf(dosName)) show(*letter);
}

void DriveLines::show(char letter) {
  bool& shown = shown_[static_cast<std::size_t>(letter - 'A')];
  if (shown) return;
  shown = true;
  report_.line(driveLine(driveMapping(letter), report_));
}

}  // namespace talvik::check
