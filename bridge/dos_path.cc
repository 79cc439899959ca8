/*
 * Walks the RA directory one name at a time from its drive's host folder, asks at each level for
 * the single host entry that matches, and ends the run at the first level with none or several.
 * The folder reached, and the RAMSG entry in it, are then compared with the paths the installation
 * already holds. Apart from that walk, a small helper prepares paths for batch file lines.
 */
#include "bridge/dos_path.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "bridge/exit.h"
#include "services/files/dos_names.h"
#include "services/files/host_io.h"

namespace talvik::bridge {
namespace {

std::vector<Text> componentsOf(const Text& directory) {
  std::vector<Text> parts;
  std::size_t start = 0;
  while (start <= directory.size()) {
    std::size_t end = directory.find('\\', start);
    if (end == Text::npos) end = directory.size();
    // Empty pieces are dropped: "\BBS\RA" gives BBS and RA, and "\" alone gives no parts, which
    // leaves the walk at the drive's root.
    if (end > start) parts.push_back(directory.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// dosbox shows a host name without its trailing dots: "ra." is RA to DOS.
std::string_view withoutTrailingDots(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

bool isAscii(const Text& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The one entry of `folder` that dosbox can take for `name`; anything else
// fails the run. `what` says where in RA it stands, for the message.
std::string onlyEntryFor(const Installation& installation, const std::string& folder,
                         const Text& name) {
  const std::string ra = "RA=" + installation.raValue;
  if (!isAscii(name)) {
    fail(ra + ": " + name + " holds a character beyond ASCII; dosbox would look for other bytes on the host than talvik does");
  }
  const bool shortened = name.find('~') != Text::npos;
  std::vector<std::string> matches;
  std::string longName;
  const int error = listFolder(folder, [&](std::string_view entry) {
    if (entry == "." || entry == "..") return true;
    // Dots come off the entry only, so for RA both "ra." and "Ra" match and count as two.
    if (upperCase(withoutTrailingDots(entry)) == upperCase(name)) matches.emplace_back(entry);
    if (shortened && longName.empty() && !isDosName(Text(entry))) longName = entry;
    return true;
  });
  if (error != 0) fail(ra + ": cannot list " + folder + ": " + std::strerror(error));
  if (matches.size() > 1) {
    const std::string both = ra + ": " + folder + " holds both " + matches[0] + " and " + matches[1];
    // Both matched `name`, so if they still differ in upper case, trailing dots are what sets them
    // apart.
    if (upperCase(matches[0]) != upperCase(matches[1])) {
      fail(both + ", which dosbox shows alike, as it drops a name's trailing dots; it may take either. Rename one");
    }
    fail(both + ", which differ only in case; DOS cannot tell them apart and dosbox may take either. Rename one");
  }
  if (!longName.empty()) {
    fail(ra + ": " + name + " has a '~', and " + folder + " holds " + longName +
         ", a name longer than DOS's, which dosbox shows shortened with a '~' as well; it could take one for the other");
  }
  // front() below needs a match; fail ends the process, so an empty list never gets there.
  if (matches.empty()) fail(ra + ": " + name + " is no longer in " + folder);
  return joinPath(folder, matches.front());
}

std::string driveFolder(const Installation& installation) {
  for (const Drive& drive : installation.drives) {
    if (drive.letter == installation.raDrive) return drive.hostPath;
  }
  fail(std::string("drive ") + installation.raDrive + ": is not mounted");
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // stat follows links, so a link and its target count as the same file. A path that cannot be
  // read gives false, which the callers turn into a failure.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

void checkDosboxReachesRamsg(const Installation& installation) {
  const Text& directory = installation.raDosDirectory;
  if (directory.size() > kLongestDosDirectory) {
    fail("RA=" + installation.raValue + " is " + std::to_string(directory.size()) +
         " characters after the drive, more than the " + std::to_string(kLongestDosDirectory) +
         " that DOS can change into");
  }
  std::string folder = driveFolder(installation);
  // Each step lists the folder that the step before returned, so the order of the parts matters.
  for (const Text& part : componentsOf(directory)) folder = onlyEntryFor(installation, folder, part);
  if (!sameFile(folder, installation.raHostPath)) {
    fail("RA=" + installation.raValue + ": dosbox would enter " + folder + ", talvik " +
         installation.raHostPath);
  }
  const std::string program = onlyEntryFor(installation, folder, installation.ramsgName);
  if (!sameFile(program, installation.ramsgHostPath)) {
    fail("RA=" + installation.raValue + ": dosbox would run " + program + ", not the " +
         installation.ramsgName + " found");
  }
}

Text escapedForBatch(const Text& path) {
  Text escaped;
  for (char c : path) {
    // A '%' already doubled is doubled again ("A%%B" becomes "A%%%%B"), so a path may pass through
    // here only once.
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

}  // namespace talvik::bridge
