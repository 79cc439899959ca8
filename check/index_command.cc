/*
 * Works out what would happen if talvik ran "ramsg index" in this environment, and turns that into
 * report lines and advice. examineIndexCommand gathers the facts into an IndexCommand, and the
 * other two functions only read it, so it has to run first. Both sort the ramsg the same way: none
 * found, one that another user could change, one that gave no valid answer, one that is ready, one
 * that refuses. They differ in output: rebuildAdvice returns a single sentence, while
 * describeIndexCommand writes to the Report.
 */
#include "index_command.h"

#include "core/errors.h"
#include "core/screen_texts.h"
#include "process/index_advice.h"
#include "process/program_search.h"

namespace talvik::check {
namespace {

// What can stand in for a ramsg that would not rebuild the index: the
// other of this project's two.
RamsgKind otherKind(RamsgKind kind) {
  // Native gives the DOS kind, and whatever is not Native gives Native.
  return kind == RamsgKind::Native ? dosRamsgKind() : RamsgKind::Native;
}

// Callers place this after "first on PATH:", since a ramsg in an earlier PATH folder would be
// found instead.
std::string shownFolder(RamsgKind kind, const Report& report) {
  return report.host(typedPathFirst(installedRamsgFolder(kind)));
}

}  // namespace

IndexCommand examineIndexCommand(const std::vector<std::string>& environment) {
  IndexCommand command;
  command.interpreter = interpreterFrom(environment);
  command.interpreterRuns = interpreterRuns(command.interpreter.path);
  command.ramsg = findCommand("ramsg");
  // The probe stays at its defaults here, with neither an answer nor a reason in `instead`, so
  // readers must test `ramsg` before they look at it.
  if (!command.ramsg) return command;
  // A program that another user may have put there is not run by a check
  // that promises to change nothing: it could do anything, as this user.
  command.othersMayChange = othersMayChange(*command.ramsg);
  // An empty text means that no one else could change it. On Windows it is always empty, so there
  // a ramsg that is found is always probed.
  if (command.othersMayChange.empty()) {
    command.probe = probeRamsg(*command.ramsg, command.interpreter, environment);
  } else {
    // describeIndexCommand prints this after "probe: ", in the place where a failed probe puts its
    // own reason.
    command.probe.instead = "it was not asked, as another user could have changed it";
  }
  return command;
}

std::string rebuildAdvice(const IndexCommand& command, const std::vector<std::string>& environment,
                          const Report& report) {
  // This is empty for three reasons: no ramsg, one that was not asked, or one that gave no valid
  // answer. The branches below therefore test other fields along with it.
  const std::optional<RamsgProbeAnswer>& answer = command.probe.answer;
  // Must come before the next branch: a ramsg that was not asked has no answer either, and would
  // there be offered as the line to run.
  if (command.ramsg && !command.othersMayChange.empty()) {
    const std::optional<std::string> dosLine =
        report.typed(ramsgIndexLine(installedRamsg(dosRamsgKind()), environment));
    const std::optional<std::string> nativeLine =
        report.typed(ramsgIndexLine(installedRamsg(RamsgKind::Native), environment));
    // Both lines are needed for the either-or sentence; if one is missing, the general advice at
    // the end is given.
    if (dosLine && nativeLine) {
      return "the ramsg on PATH could have been changed by another user: rebuild it with " +
             std::string(ramsgDescription(dosRamsgKind())) + ": " + *dosLine + "; or with " +
             std::string(ramsgDescription(RamsgKind::Native)) + ": " + *nativeLine;
    }
  } else if (command.ramsg && (!answer || answer->ready)) {
    // A program that gave no valid answer is treated like a ready one, because talvik would run it
    // too.
    if (const std::optional<std::string> line =
            report.typed(ramsgIndexLine(*command.ramsg, environment))) {
      return "run " + *line;
    }
  } else if (command.ramsg) {
    // Only a refusal gets here, so `answer` holds a value. If Native refuses, the line is for the
    // DOS kind, and the other way round.
    const RamsgKind other = otherKind(answer->kind);
    if (const std::optional<std::string> line =
            report.typed(ramsgIndexLine(installedRamsg(other), environment))) {
      return std::string(ramsgShortName(answer->kind)) + " refuses: rebuild it with " +
             std::string(ramsgDescription(other)) + ": " + *line;
    }
  } else {
    const std::optional<std::string> dosLine =
        report.typed(ramsgIndexLine(installedRamsg(dosRamsgKind()), environment));
    const std::optional<std::string> nativeLine =
        report.typed(ramsgIndexLine(installedRamsg(RamsgKind::Native), environment));
    if (dosLine && nativeLine) {
      return "there is no ramsg on PATH: rebuild it with " +
             std::string(ramsgDescription(dosRamsgKind())) + ": " + *dosLine + "; or with " +
             std::string(ramsgDescription(RamsgKind::Native)) + ": " + *nativeLine;
    }
  }
  // Reached from whichever branch had no line from report.typed to show.
  return "run ramsg index by hand with the environment that talvik is run with";
}

void describeIndexCommand(const IndexCommand& command, const std::vector<std::string>& environment,
                          Report& report) {
  // kIndexCommandArguments begins with its own blank, so it is joined straight to the path:
  // /bin/sh would show as /bin/sh -c "ramsg index" on POSIX.
  report.line("index command: " + report.host(command.interpreter.path) + kIndexCommandArguments +
              (command.interpreter.fromComspec ? " (from COMSPEC)" : " (no COMSPEC entry)"));
  // There is no return here: the ramsg is still described, so one run can report both an
  // interpreter and a ramsg that need mending. The path suggested for COMSPEC comes from
  // interpreterFrom with an empty environment, that is, with no COMSPEC entry to follow.
  if (!command.interpreterRuns) {
    report.indexNotRebuilt(
        "the interpreter cannot be run; talvik would stop with " +
            screen::quoted(err::message(err::IllegalFunctionCall)) +
            " where it would run ramsg index, after the undeletes",
        "COMSPEC names no program that can run, so talvik would stop with " +
            screen::quoted(err::message(err::IllegalFunctionCall)) + " before ramsg index",
        "name the host's own interpreter in it (" +
            report.host(typedSetting("COMSPEC", interpreterFrom({}).path)) + ")");
  }
  if (!command.ramsg) {
    report.indexNotRebuilt(
        "no ramsg on PATH; talvik would still say " + screen::quoted(screen::kFinished) +
            ", but the index would not be rebuilt",
        "there is no ramsg on PATH",
        "put " + std::string(ramsgDescription(dosRamsgKind())) + ", or " +
            std::string(ramsgDescription(RamsgKind::Native)) + ", first on PATH: " +
            shownFolder(dosRamsgKind(), report) + ", or " + shownFolder(RamsgKind::Native, report));
    // Everything below dereferences `ramsg`.
    return;
  }
  report.line("ramsg: " + report.host(*command.ramsg));
  if (!command.othersMayChange.empty()) {
    const std::string why = report.host(command.othersMayChange);
    report.problem("another user than you and root could change that ramsg (" + why +
                       "); talvik would run whatever is put there, as you, so the check does "
                       "not run it",
                   "the ramsg on PATH at " + report.host(*command.ramsg) +
                       " could be changed by another user (" + why +
                       "): make it and each folder on its way yours or root's, and not writable "
                       "by everyone, or put " + std::string(ramsgDescription(RamsgKind::Native)) +
                       ", first on PATH: " + shownFolder(RamsgKind::Native, report));
  }
  const std::optional<RamsgProbeAnswer>& answer = command.probe.answer;
  // `answer` is empty in this case, so without this return the next branch would say the program
  // is not one of talvik's, though it was never asked.
  if (!command.othersMayChange.empty()) {
    // Nor is a line given to run it by hand.
    report.line("probe: " + command.probe.instead + "; talvik would run it all the same");
    return;
  }
  if (!answer) {
    report.line("probe: " + command.probe.instead +
                ", so it is not one of talvik's ramsg programs; talvik would run it all the same");
    // Uses setRebuild and not indexNotRebuilt because the outcome is unknown, not known to be bad.
    // The text starts with a comma as it continues a sentence.
    report.setRebuild(", and would then run ramsg index; that ramsg is not one of talvik's, so the "
                      "check cannot tell whether it rebuilds the index");
  } else if (answer->ready) {
    report.line("probe: " + std::string(ramsgDescription(answer->kind)) + ": ready");
    report.setRebuild(", and " + std::string(ramsgShortName(answer->kind)) +
                      " would rebuild the index");
  } else {
    const std::string name(ramsgShortName(answer->kind));
    const RamsgKind other = otherKind(answer->kind);
    report.line("probe: " + std::string(ramsgDescription(answer->kind)) +
                ": refused: " + report.host(answer->refusal));
    report.indexNotRebuilt(
        name + " would refuse to rebuild the index; talvik would still say " +
            screen::quoted(screen::kFinished) + ", but the index would not be rebuilt",
        name + " refuses: " + report.host(answer->refusal),
        "mend that, or put " + std::string(ramsgDescription(other)) + ", first on PATH: " +
            shownFolder(other, report));
  }
  // Shown for a ramsg that refuses as well, and always for the one found on PATH, whereas
  // rebuildAdvice switches to the other kind after a refusal.
  if (const std::optional<std::string> line =
          report.typed(ramsgIndexLine(*command.ramsg, environment))) {
    report.line("by hand: " + *line);
  }
}

}  // namespace talvik::check
