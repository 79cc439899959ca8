/*
 * Shows the command line that would rebuild the index and follows what it depends on: the
 * interpreter, then the ramsg on PATH, then what that ramsg needs. The interpreter comes from the
 * environment entries passed in, while findRamsg() does its own search.
 */
#include "check/index_command.h"

#include <optional>

#include "check/index_command_host.h"
#include "services/process/interpreter.h"

namespace talvik::check {

void describeIndexCommand(const std::vector<std::string>& environment, const Text& raValue,
                          Report& report) {
  const Interpreter interpreter = interpreterFrom(environment);
  report.line("index command: " + report.host(interpreter.path) + kIndexCommandArguments +
              (interpreter.fromComspec ? " (from COMSPEC)" : " (no COMSPEC entry)"));
  // There is no return after this warning: ramsg is still looked for, so one run can report both a
  // bad interpreter and a missing ramsg.
  if (!interpreterRuns(interpreter.path)) {
    report.warning("the interpreter cannot be run; talvik would stop with \"Illegal function "
                   "call\" where it would run ramsg index, after the undeletes",
                   "it would stop with \"Illegal function call\" before ramsg index: COMSPEC "
                   "names no program that can run");
  }
  const std::optional<std::string> ramsg = findRamsg();
  if (!ramsg) {
    report.warning("no ramsg on PATH; talvik would still say \" Finished\", but the index "
                   "would not be rebuilt",
                   "ramsg index would not run: there is no ramsg on PATH");
    return;
  }
  report.line("ramsg: " + report.host(*ramsg));
  describeRamsg(*ramsg, raValue, report);
}

}  // namespace talvik::check
