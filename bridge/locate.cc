/*
 * Works out and checks what a run needs before dosbox starts: the dosbox program, where RA and its
 * RAMSG lie both for DOS and on the host, the drives to mount, and the argument text.
 * findInstallation() builds the Installation step by step from the environment, and commandTail()
 * needs that result, because the longest text allowed depends on which RAMSG was found. Every
 * check that fails ends the process through fail(), which does not return, so later steps can rely
 * on the earlier ones without testing again.
 */
#include "locate.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "dosbox.h"
#include "exit.h"
#include "run_log.h"
#include "files/dos_names.h"
#include "files/dos_path.h"
#include "files/host_io.h"
#include "installation/drive_variables.h"
#include "installation/ra_variable.h"
#include "core/environment.h"
#include "process/program_search.h"
#include "process/ramsg_probe.h"

namespace talvik::bridge {
namespace {

// A path whose facts cannot be had counts as no directory; the reason is not passed on.
bool isDirectory(const std::string& path) {
  HostFileFacts facts;
  return factsOfName(path.c_str(), true, facts) && facts.directory;
}

bool isRegularFile(const std::string& path) {
  HostFileFacts facts;
  return factsOfName(path.c_str(), true, facts) && facts.regular;
}

// The child runs in the temporary folder, so nothing it is given may be
// relative to here; the log names the board by the same paths.
std::string absolute(const std::string& path) {
  const std::optional<std::string> made = absolutePath(path);
  if (!made) fail("cannot tell the current directory");
  return *made;
}

// Device and inode together tell one file from another, so a later look at the same path can show
// whether it still leads to the same place.
FileIdentity identityOf(const std::string& path) {
  HostFileFacts facts;
  if (!factsOfName(path.c_str(), true, facts)) fail(path + ": " + std::strerror(errno));
  return {facts.device, facts.inode};
}

// Where the board's own RAMSG cannot run, the index can still be rebuilt.
std::string withoutDos() {
  // Starts with "; " because it is appended to a failure message that is already a whole sentence.
  return "; to rebuild the index without DOS, run the native ramsg: " +
         installedRamsg(RamsgKind::Native) + " index";
}

// The drive's directory, as the tool takes it; empty when the drive does not exist.
std::string mappedDirectory(char letter) {
  // An unmapped letter and one mapped to something that is not a directory both give an empty
  // string, so callers cannot tell them apart.
  const std::optional<std::string> mapped = driveFolder(letter);
  if (!mapped || !isDirectory(*mapped)) return {};
  return absolute(*mapped);
}

// RA's components after the drive, with '.' and '..' worked out as the
// tool's resolution does; a '..' at the root leads nowhere.
Text dosDirectory(const Text& raValue) {
  const DosPath path = parseDosPath(raValue);
  if (path.climbsAboveRoot()) {
    fail("RA=" + raValue + " leads above the root of drive " + raValue.substr(0, 2));
  }
  Text directory;
  for (const std::string& part : path.parts) {
    // Host folders may have longer names than DOS can spell, so each part is checked: in
    // C:\BBS\REMOTEACCESS the second part has 12 characters and is refused.
    if (!isDosName(part)) {
      fail("RA=" + raValue + " is not a DOS path: " + part +
           " is no DOS name (up to 8 characters, a dot and up to 3 more)");
    }
    directory += "\\" + part;
  }
  return directory.empty() ? "\\" : directory;
}

char driveOf(const Text& raValue) {
  const std::optional<char> drive = parseDosPath(raValue).drive;
  if (!drive) fail("RA=" + raValue + " is not a DOS path on a drive, such as C:\\RA");
  const char letter = *drive;
  // Refused before the mapping is looked at, so a folder mapped to Z: does not help. What passes
  // is a mapped letter that mappedDrives() will list as well.
  if (letter == 'Z') fail("RA=" + raValue + " is on drive Z:, which is dosbox's own");
  if (mappedDirectory(letter).empty()) {
    fail("RA=" + raValue + " is on drive " + letter + ":, but " + driveVariable(letter) +
         " does not name a directory");
  }
  return letter;
}

std::string raDirectoryOnHost(const Text& raValue) {
  const ResolvedName resolved = resolveDosName(raValue);
  switch (resolved.status) {
    // The failing cases need no break, since fail() never returns.
    case ResolvedName::Status::MissingDirectory:
      fail("RA=" + raValue + ": no such directory");
    case ResolvedName::Status::Refused:
      fail("RA=" + raValue + ": a directory on its way cannot be listed");
    case ResolvedName::Status::Failed:
      fail("RA=" + raValue + ": " + std::strerror(resolved.error));
    case ResolvedName::Status::Ok:
      break;
  }
  // The last component is taken as spelt when nothing matches it.
  HostFileFacts facts;
  if (!factsOfName(resolved.path.c_str(), true, facts)) fail("RA=" + raValue + ": no such directory");
  if (!facts.directory) fail("RA=" + raValue + ": " + resolved.path + " is not a directory");
  return resolved.path;
}

// DOS's own order: a .COM before an .EXE before a .BAT.
Text findRamsg(const Text& raValue, const std::string& hostPath, std::string& found) {
  for (const char* name : {"RAMSG.COM", "RAMSG.EXE", "RAMSG.BAT"}) {
    const ResolvedName resolved = resolveDosName(raValue + "\\" + name);
    // A status of Ok can come with a name that matches nothing, so the file itself is checked. A
    // directory called RAMSG.COM is passed over too, and the search goes on to RAMSG.EXE.
    if (resolved.status == ResolvedName::Status::Ok && isRegularFile(resolved.path)) {
      found = resolved.path;
      return name;
    }
  }
  fail("no RAMSG.COM, RAMSG.EXE or RAMSG.BAT in RA=" + raValue + " (" + hostPath + ")" + withoutDos());
}

std::vector<Drive> mappedDrives() {
  std::vector<Drive> drives;
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    const std::string directory = mappedDirectory(letter);
    if (!directory.empty()) drives.push_back({letter, directory});
  }
  // Only a note: the run goes on without that drive, as RA itself cannot be on Z: by now.
  if (!mappedDirectory('Z').empty()) note("drive Z: is dosbox's own; TALVIK_DRIVE_Z is not mounted");
  return drives;
}

// The last free letter, well away from the drives a board uses.
char scratchDriveBeside(const std::vector<Drive>& drives) {
  // With X and Y mapped, this gives W. Z is never offered, and the search fails only when all 25
  // letters from A to Y are taken.
  for (char letter = 'Y'; letter >= 'A'; --letter) {
    bool taken = false;
    for (const Drive& drive : drives) taken = taken || drive.letter == letter;
    if (!taken) return letter;
  }
  fail("every drive letter is mapped; the bridge needs one for its own files");
}

}  // namespace

bool isDosName(const Text& component) {
  constexpr std::string_view kReserved = " \"*+,/:;<=>?[\\]|";
  const std::size_t dot = component.find('.');
  const std::size_t nameLength = dot == Text::npos ? component.size() : dot;
  const std::size_t extensionLength = dot == Text::npos ? 0 : component.size() - dot - 1;
  // RAMSG.COM has its dot at 5, so the name has 5 characters and the extension 9 - 5 - 1 = 3. A
  // component that starts with a dot has no name and is refused.
  if (nameLength == 0 || nameLength > 8 || extensionLength > 3) return false;
  // A dot with nothing after it, as in "RA.", is refused; a name without an extension must come
  // without the dot.
  if (dot != Text::npos && extensionLength == 0) return false;
  for (std::size_t i = 0; i < component.size(); ++i) {
    const auto byte = static_cast<unsigned char>(component[i]);
    if (i == dot) continue;
    // The first dot was skipped above, so a dot seen here is a second one: A.B.C passes the length
    // checks with an extension of 3 and is refused here. Bytes from 0x80 up are let through.
    if (byte < 0x20 || byte == 0x7F || byte == '.' || kReserved.find(static_cast<char>(byte)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Searched as the shell that runs "ramsg index" searches for ramsg.
std::string findDosbox() {
  if (const std::optional<std::string> dosbox = findOnPath("dosbox")) return absolute(*dosbox);
  fail("dosbox is not installed (apt install dosbox): RemoteAccess's RAMSG is a DOS program and runs in it" +
       withoutDos());
}

Text commandTail(const std::vector<std::string>& arguments, const Installation& installation) {
  Text tail;
  // Boundaries between arguments are lost: "a b" given as one argument reads the same as a and b
  // given as two.
  for (const std::string& argument : arguments) tail += (tail.empty() ? "" : " ") + argument;
  if (const std::size_t longest = longestTail(installation); tail.size() > longest) {
    fail("the arguments are " + std::to_string(tail.size()) + " characters long, more than the " +
         std::to_string(longest) + " that DOS passes to " + ramsgFullName(installation) +
         (isBatch(installation)
              ? " (through COMMAND /C, whose command line of 126 characters holds /C and that name too)"
              : " (its command line holds 126 characters, the blank before them included)"));
  }
  for (char c : tail) {
    const auto byte = static_cast<unsigned char>(c);
    // DOS's command line would take these as redirections or the line's end.
    if (byte < 0x20 || byte == 0x7F || c == '<' || c == '>' || c == '|') {
      fail("the arguments hold a character that DOS cannot pass on (<, >, | or a control)");
    }
  }
  return tail;
}

// The order matters: driveOf() makes sure there is a mapped drive before the path is resolved,
// findRamsg() fills ramsgHostPath before its identity is taken, and the scratch letter can be
// chosen only once the mapped drives are known.
Installation findInstallation() {
  Installation found{};
  found.raValue = raValueFrom(environmentEntries());
  if (found.raValue.empty()) fail("RA is not set: it names the RemoteAccess directory, such as RA='C:\\RA'");
  found.raDrive = driveOf(found.raValue);
  found.raDosDirectory = dosDirectory(found.raValue);
  found.raHostPath = raDirectoryOnHost(found.raValue);
  found.raFolder = identityOf(found.raHostPath);
  found.ramsgName = findRamsg(found.raValue, found.raHostPath, found.ramsgHostPath);
  found.ramsg = identityOf(found.ramsgHostPath);
  found.drives = mappedDrives();
  found.scratchDrive = scratchDriveBeside(found.drives);
  return found;
}

}  // namespace talvik::bridge
