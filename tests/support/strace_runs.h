// The real program under strace, whose fault injection makes chosen
// system calls fail or wait: a failing disk or a busy folder on demand.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"

namespace talvik::test {

/// Whether strace is there and may trace here.
bool straceWorks();

/// The skip message where it is not.
inline constexpr char kNoStrace[] =
    "strace is missing or may not trace here (scripts/install-deps test installs it)";

/// A failure report of any message, as what a run wrote holds it.
const std::regex& anyReport();

/// `options` run under strace with `straceArguments` before the program;
/// a sanitizer build's leak check, which needs ptrace itself, is off.
PtyOptions underStrace(PtyOptions options, const std::vector<std::string>& straceArguments);

/// `env` for a program that strace runs: a sanitizer build's leak check,
/// which needs ptrace itself, is off.
std::vector<std::string> tracedEnvironment(std::vector<std::string> env);

/// The tool of `inst` answering `answers` from a file, its output into
/// the file "output" of inst.dir().
PtyOptions answeringIntoFile(Installation& inst, const std::string& answers);

/// Runs that under strace with `straceArguments`, expects it to end with
/// status 0 and returns what it wrote.
std::string runAnswering(Installation& inst, const std::string& answers,
                         const std::vector<std::string>& straceArguments);

/// The number, among every statx call in `log` (strace's log of
/// "read,statx", one call a line), of the `occurrence`-th one whose line
/// holds `name`, counting only those after the answer y was read when
/// `afterAnswer`; 0 when there is none.
int statxNumber(const std::string& log, const std::string& name, int occurrence,
                bool afterAnswer);

/// Runs the tool of `inst` answering y under strace, which logs its read
/// and statx calls; returns that log.
std::string readAndStatxLog(Installation& inst);

/// Puts the header file's bytes `before` back and empties the utility's
/// log, then runs the tool answering y again with its `call`-th statx
/// failing with EIO; returns what it wrote.
std::string rerunWithStatxFailing(Installation& inst, const std::string& before, int call);

}  // namespace talvik::test
