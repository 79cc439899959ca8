// The bridge's log of its runs, for the sysop who wants to know what RAMSG
// did after talvik ran it out of sight: the last runs, newest last, in
// $XDG_STATE_HOME/talvik/ramsg.log (~/.local/state/talvik/ramsg.log).
//
// Each entry is lines of "name: value", controls shown as \xNN so that an
// entry is one line per field, then RAMSG's output as "output, N bytes:"
// followed by the N bytes as RAMSG wrote them and a newline.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvik::bridge {

inline constexpr std::size_t kLoggedRuns = 20;
/// The most of RAMSG's output an entry keeps: its end, which says how it went.
inline constexpr std::size_t kLoggedOutput = 16 * 1024;

struct RunEntry {
  std::string time;         ///< when the run started, local time with its offset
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

/// One entry as the log holds it.
std::string formatEntry(const RunEntry& entry);

/// The whole entries of a log's text, oldest first; a damaged end is left out.
std::vector<std::string> entriesOf(const std::string& log);

/// Adds `entry` to the log, keeping the last kLoggedRuns. The folders are
/// made 0700 where missing, no link is followed for the log's folder or the
/// log, and the log is replaced whole (a new file renamed over it), so a run
/// killed meanwhile leaves the old one. False, with `why`, when not written.
bool addToRunLog(const RunEntry& entry, std::string& why);

/// The log's text, read without following a link; nothing with `why` set
/// when it cannot be read, nothing with `why` empty when there is no log.
std::optional<std::string> readRunLog(const std::string& folder, std::string& why);

}  // namespace talvik::bridge
