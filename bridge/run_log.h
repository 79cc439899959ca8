// The bridge's log of its runs, for the sysop who wants to know what RAMSG
// did after talvik ran it out of sight: the last runs, newest last, in
// $XDG_STATE_HOME/talvik/ramsg.log (~/.local/state/talvik/ramsg.log).
//
// Each entry is lines of "name: value", controls shown as \xNN so that an
// entry is one line per field, the board first; then RAMSG's output as
// "output, N bytes:" followed by the N bytes as RAMSG wrote them and a
// newline; then "checksum: " and the FNV-1a hash of all that, so that an
// entry with a damaged byte is told from a whole one. Entries written
// before the board and the checksum were logged have neither.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::bridge {

inline constexpr std::size_t kLoggedRuns = 20;
/// The most of RAMSG's output an entry keeps: its end, which says how it went.
inline constexpr std::size_t kLoggedOutput = 16 * 1024;

struct RunEntry {
  std::string time;         ///< when the run started, local time with its offset
  std::string board;        ///< thisBoard() of the run
  std::string commandLine;  ///< the bridge's name and its arguments
  std::vector<std::string> drives;  ///< "C: /srv/bbs/c", one a drive mounted
  std::string ramsg;        ///< the program run, "C:\RA\RAMSG.COM -> /srv/bbs/c/ra/ramsg.com"
  std::string end;          ///< "errorlevel 3", "failed: ..." or "stopped by ..."
  std::string output;       ///< what RAMSG printed (its last kLoggedOutput bytes)
  std::size_t outputLeftOut = 0;  ///< bytes of output before those
};

/// "YYYY-MM-DD HH:MM:SS +hhmm" for now.
std::string timeNow();

/// The log's folder: $XDG_STATE_HOME/talvik when XDG_STATE_HOME is an
/// absolute path (any other value is ignored), else $HOME/.local/state/talvik;
/// nothing when HOME is not absolute either.
std::optional<std::string> runLogFolder();
inline constexpr const char* kRunLogName = "ramsg.log";

/// `path` made absolute against the current directory, as the bridge
/// hands drive folders to dosbox; nothing when that cannot be told.
std::optional<std::string> absolutePath(const std::string& path);

/// The board this environment names, as an entry names it: RA as a DOS
/// path with '.' and '..' worked out, and the folder of its drive made
/// absolute: "RA=C:\RA on C: /srv/bbs/c". Where RA is unset or names no
/// drive, or the drive has no folder, it says so in its place.
std::string thisBoard();

/// One entry as the log holds it.
std::string formatEntry(const RunEntry& entry);

struct LogEntries {
  std::vector<std::string> entries;  ///< each whole entry, oldest first
  std::size_t damagedBytes = 0;      ///< the bytes between them that are none
};

/// The whole entries of a log's text: damaged bytes cost only themselves,
/// the next entry is looked for where the next "ramsg run at " starts.
LogEntries entriesOf(const std::string& log);

/// Whether `entry` (one of entriesOf's) is a run on `board` (thisBoard()'s
/// form). An entry from before the board was logged is taken for the
/// board that its RAMSG and drive fields name.
bool isRunOnBoard(std::string_view entry, const std::string& board);

/// `entry` without its checksum line: its fields, then RAMSG's output and
/// the newline after it.
std::string_view withoutChecksum(std::string_view entry);

/// Adds `entry` to the log, keeping the last kLoggedRuns. The folders are
/// made 0700 where missing, no link is followed for the log's folder or the
/// log, and the log is replaced whole (a new file renamed over it), so a run
/// killed meanwhile leaves the old one. False, with `why`, when not written.
bool addToRunLog(const RunEntry& entry, std::string& why);

/// The log's text, read without following a link; nothing with `why` set
/// when it cannot be read, nothing with `why` empty when there is no log.
std::optional<std::string> readRunLog(const std::string& folder, std::string& why);

}  // namespace talvik::bridge
