/*
 * Follows the RA directory from its drive's host folder one name at a time, taking at each step
 * the single host entry that matches by DOS's rules. The folder and the RAMSG reached this way are
 * then compared by device and inode with those recorded in the installation. Any step that cannot
 * be settled throws a Refusal, which whyDosboxMayMissRamsg turns into a plain string, empty when
 * all agrees. The two check functions hand a non-empty reason to fail, one for use before the run
 * and one after it.
 */
#include "dos_path.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "exit.h"
#include "files/dos_names.h"
#include "files/host_io.h"

namespace talvik::bridge {
namespace {

// Why the walk stops: the message the run fails with.
struct Refusal {
  std::string message;
};

// Empty pieces are dropped: "\RA\SUB" gives RA and SUB, while "\" gives nothing, so the walk stays
// in the drive's own folder.
std::vector<Text> componentsOf(const Text& directory) {
  std::vector<Text> parts;
  std::size_t start = 0;
  while (start <= directory.size()) {
    std::size_t end = directory.find('\\', start);
    if (end == Text::npos) end = directory.size();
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
    // Where plain char is signed, a byte such as 0x80 is negative and would pass this test without
    // the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The one entry of `folder` that dosbox can take for `name`; anything else
// is refused.
std::string onlyEntryFor(const Installation& installation, const std::string& folder,
                         const Text& name) {
  const std::string ra = "RA=" + installation.raValue;
  if (!isAscii(name)) {
    throw Refusal{ra + ": " + name +
                  " holds a character beyond ASCII; dosbox would look for other bytes on the host than talvik does"};
  }
  const bool shortened = name.find('~') != Text::npos;
  std::vector<std::string> matches;
  std::string longName;
  // The callback returns true even after a match, since a second match is what has to be found.
  const int error = listFolder(folder, [&](std::string_view entry) {
    if (entry == "." || entry == "..") return true;
    // Only the host entry loses its trailing dots, so for RA both "ra" and "Ra." match. The host's
    // own spelling is kept, as the path is built from it.
    if (upperCase(withoutTrailingDots(entry)) == upperCase(name)) matches.emplace_back(entry);
    if (shortened && longName.empty() && !isDosName(Text(entry))) longName = entry;
    return true;
  });
  // Comes before any look at the matches: a listing that broke off cannot show that a name has no
  // twin.
  if (error != 0) throw Refusal{ra + ": cannot list " + folder + ": " + std::strerror(error)};
  if (matches.size() > 1) {
    const std::string both = ra + ": " + folder + " holds both " + matches[0] + " and " + matches[1];
    // "RA" and "RA." still differ in upper case, so the dots are to blame; "ra" and "RA" do not,
    // and fall to the next message.
    if (upperCase(matches[0]) != upperCase(matches[1])) {
      throw Refusal{both +
                    ", which dosbox shows alike, as it drops a name's trailing dots; it may take either. Rename one"};
    }
    throw Refusal{both +
                  ", which differ only in case; DOS cannot tell them apart and dosbox may take either. Rename one"};
  }
  // Refuses even when exactly one entry matched, because the long name may be shown under that
  // same short one.
  if (!longName.empty()) {
    throw Refusal{ra + ": " + name + " has a '~', and " + folder + " holds " + longName +
                  ", a name longer than DOS's, which dosbox shows shortened with a '~' as well; it could take one "
                  "for the other"};
  }
  if (matches.empty()) throw Refusal{ra + ": " + name + " is no longer in " + folder};
  return joinPath(folder, matches.front());
}

std::string driveFolder(const Installation& installation) {
  for (const Drive& drive : installation.drives) {
    if (drive.letter == installation.raDrive) return drive.hostPath;
  }
  throw Refusal{std::string("drive ") + installation.raDrive + ": is not mounted"};
}

// Whether `path` leads to the very file `resolved` names.
bool isResolved(const std::string& path, const FileIdentity& resolved) {
  HostFileFacts facts;
  // A path whose facts cannot be had counts as not resolved, so a vanished entry is refused like a
  // replaced one.
  return factsOfName(path.c_str(), true, facts) && FileIdentity{facts.device, facts.inode} == resolved;
}

void walkAsDosbox(const Installation& installation) {
  const Text& directory = installation.raDosDirectory;
  // The leading '\' counts: 64 characters pass, 65 are refused.
  if (directory.size() > kLongestDosDirectory) {
    throw Refusal{"RA=" + installation.raValue + " is " + std::to_string(directory.size()) +
                  " characters after the drive, more than the " + std::to_string(kLongestDosDirectory) +
                  " that DOS can change into"};
  }
  std::string folder = driveFolder(installation);
  // Each round lists the folder accepted by the round before, so the order of the parts matters.
  for (const Text& part : componentsOf(directory)) folder = onlyEntryFor(installation, folder, part);
  const std::string ra = "RA=" + installation.raValue + ": ";
  if (!isResolved(folder, installation.raFolder)) {
    // The same path means that its entry was replaced; another path means that the two lookups
    // part ways.
    throw Refusal{ra + (folder == installation.raHostPath
                            ? folder + " is no longer the folder that RA led to"
                            : "dosbox would enter " + folder + ", talvik " + installation.raHostPath)};
  }
  const std::string program = onlyEntryFor(installation, folder, installation.ramsgName);
  if (!isResolved(program, installation.ramsg)) {
    throw Refusal{ra + (program == installation.ramsgHostPath
                            ? program + " is no longer the " + installation.ramsgName + " found"
                            : "dosbox would run " + program + ", not the " + installation.ramsgName + " found")};
  }
}

}  // namespace

std::string whyDosboxMayMissRamsg(const Installation& installation) {
  try {
    walkAsDosbox(installation);
  } catch (const Refusal& refusal) {
    return refusal.message;
  }
  return {};
}

void checkDosboxReachesRamsg(const Installation& installation) {
  if (const std::string why = whyDosboxMayMissRamsg(installation); !why.empty()) fail(why);
}

void checkRamsgStillTheOneFound(const Installation& installation) {
  // A name changed while dosbox looked it up, and changed back, is past
  // telling; what is still changed is told here.
  std::string why = whyDosboxMayMissRamsg(installation);
  // The walk may have reached the right folder by another path, so the bridge's own host paths are
  // asked as well. The first reason found is kept.
  if (why.empty() && !isResolved(installation.raHostPath, installation.raFolder)) {
    why = installation.raHostPath + " is no longer the folder that RA led to";
  }
  if (why.empty() && !isResolved(installation.ramsgHostPath, installation.ramsg)) {
    why = installation.ramsgHostPath + " is no longer the " + installation.ramsgName + " found";
  }
  // runRamsg calls this before it reads the errorlevel, so a changed board ends in failure and not
  // in a level from an unknown program.
  if (!why.empty()) {
    fail("the board changed while RAMSG ran, so dosbox may have run another RAMSG than " +
         installation.ramsgHostPath + " and its errorlevel is not passed on: " + why);
  }
}

Text escapedForBatch(const Text& path) {
  Text escaped;
  for (char c : path) {
    escaped += c;
    // "A%B" becomes "A%%B", which the batch reader turns back into one '%'.
    if (c == '%') escaped += '%';
  }
  return escaped;
}

}  // namespace talvik::bridge
