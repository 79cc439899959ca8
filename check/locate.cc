#include "locate.h"

#include <cerrno>
#include <cstdint>

#include "drives.h"
#include "file_problems.h"
#include "host_file.h"
#include "names.h"
#include "outcome.h"
#include "process/typed_command.h"
#include "core/errors.h"
#include "core/screen_texts.h"
#include "files/dos_path.h"
#include "files/opening_rules.h"
#include "installation/base_directory.h"
#include "installation/drive_variables.h"
#include "installation/ra_variable.h"

namespace talvik::check {
namespace {

const std::string kAtProbe = "as it probes CONFIG.RA";
const std::string kRaAdvice = "set RA to the folder that holds the board's CONFIG.RA";

// The DOS name up to its last separator: the folder a file name lies in.
Text folderOf(const Text& name) {
  const std::size_t cut = name.find_last_of("\\/");
  return cut == Text::npos ? Text() : name.substr(0, cut);
}

// A drive variable one folder too deep names the installation folder
// itself, which then holds CONFIG.RA, while RA names a folder below the
// drive's root. Changing RA to the root would not do: the base directory
// in CONFIG.RA names its folders from the drive's root too. The advice
// for that case, instead of kRaAdvice.
std::optional<std::string> driveTooDeep(const Text& raValue, const Report& report) {
  const DosPath ra = parseDosPath(raValue);
  if (!ra.drive || !ra.rooted || ra.parts.empty() || ra.climbsAboveRoot()) return std::nullopt;
  const DriveMapping drive = driveMapping(*ra.drive);
  if (drive.state != DriveMapping::State::Folder) return std::nullopt;
  const Place configuration = placeOf(std::string{*ra.drive, ':', '\\'} + "CONFIG.RA");
  if (!configuration.reached() || !configuration.entry.exists ||
      !configuration.entry.facts.regular) {
    return std::nullopt;
  }
  // The root lies as many folders up as RA is deep, where the folders on
  // the way bear RA's names.
  const std::string separators = std::string("/") + kHostSeparator;
  std::string root = drive.value;
  bool named = true;
  for (auto part = ra.parts.rbegin(); part != ra.parts.rend() && named; ++part) {
    while (root.size() > 1 && separators.find(root.back()) != std::string::npos) root.pop_back();
    const std::size_t cut = root.find_last_of(separators);
    named = cut != std::string::npos && upperCase(root.substr(cut + 1)) == upperCase(*part);
    if (named) root = parentOf(root);
  }
  const std::string name = driveVariable(*ra.drive);
  std::string advice = name + " names the installation folder itself, which holds CONFIG.RA, "
                              "not the root of the drive: set it to the drive's root, ";
  if (!named) return advice + "the folder in which " + report.dos(raValue) + " lies";
  advice += ra.parts.size() == 1 ? std::string("the folder above")
                                 : std::to_string(ra.parts.size()) + " folders up";
  return advice + " (" + report.host(typedSetting(name, root)) + ")";
}

// RA must name a folder; naming CONFIG.RA itself is the usual slip.
bool raNamesAFile(const Text& raValue, Report& report) {
  const Place place = placeOf(raValue);
  if (!place.reached() || !place.entry.exists || place.entry.facts.directory) return false;
  report.problem("RA names a file, not a folder; " + stopsWith(err::PathNotFound, kAtProbe),
                 "RA names the file " + report.dos(raValue) +
                     ", not a folder: set it to the folder that holds CONFIG.RA (" +
                     typedSetting("RA", report.dos(folderOf(raValue))) + ")");
  return true;
}

// The probe needs the file readable and writable, except on a read-only
// medium, where it opens it for reading alone; another program's lock
// that such an opening would conflict with refuses it.
bool configurationOpens(const Place& place, const ReadOnlyFile& file, Report& report) {
  const PredictedOpening probe = predictOpening(place.path, OpenPurpose::Append);
  const std::string fixAccess = "CONFIG.RA cannot be read and written by you: give the user "
                                "that runs talvik read and write permission on it (talvik "
                                "changes nothing in it)";
  const bool writeRefused = !probe.readOnlyInstead && !permissionsOf(place.path).writable();
  if (probe.hostError != 0 && writeRefused) {
    const WriteRefusal refusal = writeRefusal(
        "CONFIG.RA", place, probe.hostError, report,
        {"you cannot write CONFIG.RA, which the probe opens to append", fixAccess});
    report.problem(refusal.what + "; " +
                       stopsWith(probe.errorNumber, kAtProbe),
                   refusal.fix);
    return false;
  }
  // On a read-only medium the probe only reads.
  const ToolOpening opening{"CONFIG.RA", kAtProbe, probe,
                            probe.readOnlyInstead ? "CONFIG.RA cannot be read by you: give the "
                                                    "user that runs talvik read permission on it"
                                                  : fixAccess,
                            !probe.readOnlyInstead, "a lock"};
  return !reportOpeningRefused(opening, file, report);
}

// An empty file, or one that begins with the end-of-text byte, is what the
// tool's line input sees as empty.
bool configurationEmpty(const Place& place, const ReadOnlyFile& file, Report& report) {
  std::uint8_t first = 0;
  const ssize_t got = file.readAt(&first, 1, 0);
  if (got < 0) {
    report.problem("CONFIG.RA cannot be read; " +
                       stopsWith(readFailed(errno), "as it tests CONFIG.RA"),
                   "CONFIG.RA cannot be read: check the medium");
    return true;
  }
  if (got == 1 && first != kEndOfText) return false;
  const std::string what = got == 0 ? "CONFIG.RA is empty"
                                    : "CONFIG.RA begins with byte 1Ah, which ends a text file, "
                                      "so it reads as empty";
  report.problem(what + "; talvik would show " + screen::quoted(screen::kConfigMissing),
                 "CONFIG.RA at " + report.host(place.path) +
                     " is empty (a run with RA naming the wrong folder leaves one): put the "
                     "board's CONFIG.RA there, or remove it and " + kRaAdvice);
  return true;
}

// The length byte at offset 995 and the bytes after it; what lies beyond
// the end of the file reads as zero bytes, as the tool's record reads do.
std::optional<Text> baseDirectoryField(const ReadOnlyFile& file, Report& report) {
  std::uint8_t length = 0;
  if (file.size() > kBaseDirectoryFieldOffset && file.readAt(&length, 1, kBaseDirectoryFieldOffset) < 0) {
    report.problem("CONFIG.RA cannot be read; " +
                       stopsWith(readFailed(errno), "as it reads the base directory field"),
                   "CONFIG.RA cannot be read: check the medium");
    return std::nullopt;
  }
  Text field(length, '\0');
  const ssize_t got = file.readAt(reinterpret_cast<std::uint8_t*>(field.data()), length,
                                  kBaseDirectoryFieldOffset + 1);
  if (got < 0) {
    report.problem("CONFIG.RA cannot be read; " +
                       stopsWith(readFailed(errno), "as it reads the base directory field"),
                   "CONFIG.RA cannot be read: check the medium");
    return std::nullopt;
  }
  std::string note;
  if (file.size() <= kBaseDirectoryFieldOffset) {
    note = " (CONFIG.RA is shorter than 996 bytes, so the field reads as empty)";
  } else if (got < length) {
    note = " (" + std::to_string(length - got) +
           " of them lie beyond the end of CONFIG.RA and read as zero bytes)";
  }
  report.line("base directory field: " + std::to_string(length) + " bytes \"" +
              report.dos(field) + "\"" + note);
  return field;
}

// talvik's name for CONFIG.RA, with the doubled separator it gets after an
// RA that ends in one (C:\\CONFIG.RA after C:\) shown as the one it counts as.
Text configurationShown(const Text& raValue) {
  std::size_t end = raValue.size();
  while (end > 0 && isDosSeparator(raValue[end - 1])) --end;
  return end == raValue.size() ? configurationName(raValue)
                               : configurationName(raValue.substr(0, end));
}

std::optional<Text> configurationField(const Text& raValue, Report& report) {
  const Text name = configurationShown(raValue);
  if (hasWildcard(name)) {
    report.problem("RA holds a wildcard; " + stopsWith(err::BadFileName, kAtProbe),
                   "RA holds a * or ?: set it to the plain DOS name of the folder that holds "
                   "CONFIG.RA");
    return std::nullopt;
  }
  const Place place = placeOf(name);
  report.line(placeLine("CONFIG.RA", place, report));
  const std::string advice = driveTooDeep(raValue, report).value_or(kRaAdvice);
  if (!place.reached()) {
    if (!raNamesAFile(raValue, report)) reportUnreached(place, kAtProbe, advice, report);
    return std::nullopt;
  }
  // The probe opens the file to append, creating it when it is missing.
  if (!place.entry.exists) {
    reportMissing("CONFIG.RA", place, kAtProbe,
                  "talvik's probe would create an empty one at " + report.host(place.path) +
                      " and then show " + screen::quoted(screen::kConfigMissing),
                  report.dos(raValue) + " holds no CONFIG.RA: " + advice, report);
    return std::nullopt;
  }
  if (!place.entry.facts.regular) {
    reportNotOrdinary("CONFIG.RA", place, kAtProbe, kRaAdvice, report);
    return std::nullopt;
  }
  const ReadOnlyFile file(place.path);
  if (!configurationOpens(place, file, report) || configurationEmpty(place, file, report)) {
    return std::nullopt;
  }
  return baseDirectoryField(file, report);
}

// The header file's name as the tool opens it: it ends at a NUL byte.
Text headerNameFor(const Text& baseDirectory, Report& report) {
  const Text name = baseDirectory + "MSGHDR.BBS";
  const Text opened(untilNul(name));
  if (opened.size() < name.size()) {
    report.line("note: the base directory holds a zero byte, where a name ends: talvik opens " +
                report.dos(opened));
  }
  return opened;
}

}  // namespace

Located locateInstallation(const std::vector<std::string>& environment, DriveLines& drives,
                           Report& report) {
  Located found;
  found.raValue = raValueFrom(environment);
  if (found.raValue.empty()) {
    report.line("RA: not set");
    drives.showMapped();
    report.problem(
        "RA is not set; talvik would show " + screen::quoted(screen::kRaNotSet),
        "RA is not set: set it to the DOS name of the RemoteAccess folder, for example " +
            typedSetting("RA", "C:\\RA"));
    return found;
  }
  report.line("RA: " + report.dos(found.raValue));
  drives.showMapped();
  drives.showDriveOf(found.raValue);
  if (!driveOf(found.raValue)) {
    report.line("note: RA does not begin with a drive such as C:, so a base directory "
                "without one is taken from \"" + report.dos(found.raValue.substr(0, 2)) + "\"");
  }
  report.line(placeLine("installation folder", placeOf(found.raValue), report));
  const std::optional<Text> field = configurationField(found.raValue, report);
  if (!field) return found;
  const Text baseDirectory = normaliseBaseDirectory(*field, found.raValue);
  report.line("base directory: " + report.dos(baseDirectory));
  drives.showDriveOf(baseDirectory);
  found.headerName = headerNameFor(baseDirectory, report);
  return found;
}

}  // namespace talvik::check
