// The check's lines as they leave it: on POSIX as they are, with a line
// feed; on Windows in UTF-16 to a console and in UTF-8 with CR LF to a file
// or a pipe.
#pragma once

#include <string>
#include <string_view>

namespace talvik::check {

/// Writes `text` (in the charset localeCharset decided, UTF-8 on Windows)
/// and a line end to standard output. A line at a time, so that a log
/// keeps what was found up to any failure; a line that cannot be written
/// changes nothing of the verdict.
void writeLine(std::string_view text);

/// The host's error number for the first line that did not reach standard
/// output whole (a full disk, a closed pipe), 0 while none; and the last
/// line given to writeLine, written or not.
int lostLineError();
const std::string& lastLine();

/// Called once at the start, `closed` where standard output was closed
/// (every line is then lost). A pipe whose reader is gone fails a write,
/// rather than ending the check by a signal: the exit status stays the
/// verdict's.
void startOutput(bool closed);

/// Writes `text` and a line end to standard error, as writeLine does to
/// standard output.
void writeErrorLine(std::string_view text);

}  // namespace talvik::check
