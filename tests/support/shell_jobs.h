// The tool run as a job: under an interactive shell with job control, or
// as the foreground process group of its own that such a shell makes.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/pty_session.h"

namespace talvik::test {

/// bash's path; empty where there is none.
std::string bashPath();

/// `options` with an interactive bash with job control, prompting with
/// `prompt` and a blank, in place of its program; the tool is typed at the
/// prompt. bash tells of a background job's change only when asked (`jobs`)
/// or at its next prompt.
PtyOptions interactiveShell(PtyOptions options, const std::string& prompt);

/// The tool's process among the children of `parent`, waited for a while;
/// -1 when none appears.
pid_t toolChildOf(pid_t parent);

/// `options` run as a shell with job control would: as the foreground
/// process group of its own under a parent in the same session, which
/// writes the program's pid to `pidFile`. (A session leader's own group is
/// orphaned, and a stop signal to it is dropped.)
PtyOptions asForegroundJob(PtyOptions options, const std::string& pidFile);

/// The pid that asForegroundJob's parent wrote to `pidFile`, waited for
/// with `s` kept running; -1 when it never comes.
pid_t jobPid(PtySession& s, const std::string& pidFile);

}  // namespace talvik::test
