// The test binary started again under a terminal, where it plays a small
// run of the tool around one command: a line, a key, the command, a text,
// a key.
#pragma once

#include <string>
#include <vector>

#include "tests/support/pty_session.h"

namespace talvik::test {

/// Registers that run, played when `variable` names a command in the
/// environment. Called at static initialisation: the run starts inside
/// RUN_ALL_TESTS, when every static object of the program is built.
bool playsRunAroundCommand(const char* variable);

/// Options that start this test binary again with `gtestFilter`, in `env`
/// with `variable` naming `command`.
PtyOptions runAroundCommand(const char* variable, const std::string& gtestFilter,
                            const std::string& command,
                            std::vector<std::string> env = terminalEnvironment());

}  // namespace talvik::test
