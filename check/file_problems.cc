/*
 * Turns what was found out about a file into problems for the report, each a pair of texts: what
 * stops the tool, with the error that stopsWith names for that moment, and what to do about it.
 * The functions about a name work from a looked-up Place; those about an opening need a
 * PredictedOpening and the ReadOnlyFile the caller holds. Each call reports at most one problem,
 * so the order of the tests decides which cause is named. Where a function returns bool, true
 * means that a problem was reported.
 */
#include "file_problems.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "drives.h"
#include "host_file.h"
#include "outcome.h"
#include "core/errors.h"
#include "files/opening_rules.h"

namespace talvik::check {

void reportUnreached(const Place& place, const std::string& when, const std::string& advice,
                     Report& report) {
  // The cause picks the fix: a bad drive mapping gets driveFix, and `advice` is then dropped,
  // since advice about the base would not mend the drive.
  const Unreached why = whyUnreached(place.dosName);
  const std::uint8_t error = resolutionRefusal(
      {place.status, place.path, place.error}, OpenPurpose::RecordReadOnly);
  const std::string fix = why.cause == Unreached::Cause::Drive
                              ? driveFix(driveMapping(why.drive), report)
                              : unreachedText(why, report) + ": " + advice;
  report.problem(unreachedText(why, report) + "; " + stopsWith(error, when), fix);
}

// Works down from the most particular cause to plain absence. The dangling test must come before
// the one for ENOENT: hostEntry sets `dangling` only together with ENOENT, so such a link would
// otherwise pass on to the creation tests and be called a missing file.
void reportMissing(const std::string& file, const Place& place, const std::string& when,
                   const std::string& created, const std::string& fix, Report& report) {
  if (place.entry.dangling) {
    report.problem(file + " is a link that leads nowhere; " +
                       stopsWith(err::PathFileAccessError, when),
                   fix);
    return;
  }
  if (place.entry.error == ELOOP) {
    report.problem(file + " is a loop of symbolic links that never reaches a file; " +
                       stopsWith(openingRefused(place.entry.error), when),
                   file + " at " + report.host(place.path) +
                       " is a loop of symbolic links: make it the file itself or a link to "
                       "it");
    return;
  }
  // An error such as EACCES leaves open whether the file exists, so it is not called missing, and
  // `fix`, which is written for a missing file, is not used.
  if (place.entry.error != ENOENT) {
    report.problem(file + " cannot be looked at (" + refusalText(place.entry.error) + "); " +
                       stopsWith(openingRefused(place.entry.error), when),
                   file + " at " + report.host(place.path) +
                       " cannot be looked at: give the user that runs talvik access to its "
                       "folders");
    return;
  }
  // Making a file needs write access to its folder: for /srv/bbs/MSGHDR.BBS the question goes to
  // /srv/bbs. A result of 0 means no refusal.
  const std::string folder = parentOf(place.path);
  const std::uint8_t refused = creationRefused(permissionsOf(folder).writeError);
  if (refused != 0) {
    report.problem("there is no " + file + ", and none can be made there; " +
                       stopsWith(refused, when),
                   fix);
    return;
  }
  // A new file takes an inode, even an empty one.
  if (const std::optional<MediumRoom> room = roomOn(folder);
      room && room->countsInodes && room->freeInodes == 0) {
    // Nothing was tried on the host, so ENOSPC is put in by hand to get the error a creation would
    // end with. The test of countsInodes matters: a medium that keeps no count also gives 0 free
    // inodes.
    report.problem("there is no " + file + ", and its medium has no free inode for one; " +
                       stopsWith(creationRefused(ENOSPC), when),
                   fix);
    return;
  }
  report.problem("there is no " + file + "; " + created, fix);
}

void reportNotOrdinary(const std::string& file, const Place& place, const std::string& when,
                       const std::string& advice, Report& report) {
  const bool folder = place.entry.facts.directory;
  report.problem(folder ? file + " is a folder; " + stopsWith(err::PathFileAccessError, when)
                        : file + " is not an ordinary file (a device or a pipe)",
                 file + " at " + report.host(place.path) + " is not an ordinary file: " + advice);
}

// Only chooses the texts; the caller reports them. EPERM alone does not prove an attribute, so
// without either flag it falls through to `permission`, as does every other error.
WriteRefusal writeRefusal(const std::string& file, const Place& place, int hostError,
                          const Report& report, const WriteRefusal& permission) {
  const std::string at = file + " at " + report.host(place.path);
  if (hostError == EROFS) {
    return {file + " is on a medium mounted read-only, where nothing can be written",
            at + " is on a read-only medium: remount it read-write, or copy the base to a "
                 "writable disk and point RA or the drive variable there"};
  }
  if (hostError == EPERM && (place.entry.facts.appendOnly || place.entry.facts.immutable)) {
    const std::string attribute = place.entry.facts.immutable ? "immutable (chattr +i)"
                                                              : "append-only (chattr +a)";
    const std::string clear = place.entry.facts.immutable ? "chattr -i" : "chattr -a";
    return {file + " is " + attribute + ", which refuses an opening to rewrite it",
            at + " is " + attribute + ": have root clear it (" + clear + "), then run talvik"};
  }
  return permission;
}

std::string lockFix(const std::string& file) {
  return "another program holds a lock on " + file +
         ": stop the board's nodes and the programs that use the base, then run talvik";
}

bool reportOpeningRefused(const ToolOpening& opening, const ReadOnlyFile& file, Report& report) {
  const PredictedOpening& predicted = opening.predicted;
  // Asked only where the prediction found no refusal, so that a plain lack of permission is not
  // blamed on another program.
  if (predicted.hostError == 0 && file.heldByAnother()) {
    report.problem("another program holds " + opening.file + " and lets no one open it; " +
                       stopsWith(lockRefusal(), opening.when),
                   lockFix(opening.file));
    return true;
  }
  // Either side can refuse: the prediction, whose error number then goes first, or the check's own
  // opening, whose errno is translated instead. Past this point the file is open, which the lock
  // question needs.
  if (predicted.hostError != 0 || !file.isOpen()) {
    report.problem("you cannot read " + opening.file + "; " +
                       stopsWith(predicted.hostError != 0 ? predicted.errorNumber
                                                          : openingRefused(file.error()),
                                 opening.when),
                   opening.readFix);
    return true;
  }
  return reportLockMet(opening, file, report);
}

// `file` must be open, because the lock is asked about through its descriptor. `opening.predicted`
// and `opening.readFix` are not looked at here.
bool reportLockMet(const ToolOpening& opening, const ReadOnlyFile& file, Report& report) {
  if (!file.lockedAgainst(opening.writing)) return false;
  report.problem("another program holds " + opening.lockMet + " on " + opening.file + "; " +
                     stopsWith(lockRefusal(), opening.when),
                 lockFix(opening.file));
  return true;
}

}  // namespace talvik::check
