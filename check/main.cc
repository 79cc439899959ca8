// talvik-check: how talvik would find this installation, shown without
// changing anything.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_log.h"
#include "header_file.h"
#include "host_file.h"
#include "index_command.h"
#include "locate.h"
#include "message_base.h"
#include "output.h"
#include "report.h"
#include "core/environment.h"

namespace {

constexpr const char* kVersion = "1.0";

constexpr const char* kHelp =
    "Usage: talvik-check [--help | --version]\n"
    "Shows how talvik would find the RemoteAccess installation of this\n"
    "environment, without changing anything: RA and the drive variables,\n"
    "CONFIG.RA and its base directory field, MSGHDR.BBS and every deleted\n"
    "header in it, whether the board's index agrees with the headers, the\n"
    "first lines of each deleted message, and the command that would\n"
    "rebuild the index, which it asks what it is (ramsg --talvik-probe).\n"
    "The last line says whether talvik would find the base and could write\n"
    "it, and whether ramsg index would then rebuild the index; if not, what\n"
    "to fix first.\n"
    "\n"
    "Exit status: 0 ready; 1 not ready (talvik would not find or could not\n"
    "write the base, or the index disagrees); 2 ready to undelete, but the\n"
    "index would not be rebuilt; 3 on a usage error.\n";

// Every stage writes into the one Report, and finish() turns what was gathered into the verdict. A
// stage that finds a problem does not end the run, so the index command and the last bridge run
// are described even where the installation was not found.
int check() {
  using namespace talvik::check;
  Report report(localeCharset());
  report.line(std::string("talvik-check ") + kVersion +
              ": the installation as talvik would find it; nothing is changed");
  const std::vector<std::string> environment = talvik::environmentEntries();
  // Asked first: an index that disagrees is mended with what it says.
  const IndexCommand command = examineIndexCommand(environment);
  report.setRebuildAdvice(rebuildAdvice(command, environment, report));
  DriveLines drives(report);
  const Located found = locateInstallation(environment, drives, report);
  // Without a header name the search stopped earlier and has already reported why, so both stages
  // are passed over.
  if (found.headerName) describeHeaderFile(*found.headerName, drives, report);
  if (found.headerName) describeMessageBase(*found.headerName, report);
  describeIndexCommand(command, environment, report);
  describeLastBridgeRun(report);
  const Verdict verdict = report.finish();
  // The verdict stands, and so does its exit status; only its telling went
  // astray, which standard error says, with the verdict's line.
  if (const int error = lostLineError()) {
    writeErrorLine(std::string("talvik-check: its report cannot be written to standard output (") +
                   std::strerror(error) + "); its last line: " + lastLine());
  }
  // The enumerator's number is the exit status, so the values of Verdict must stay in step with
  // the list in kHelp.
  return static_cast<int>(verdict);
}

// Returns 3, which kHelp keeps apart from the verdicts 0 to 2.
int usageError(std::string_view argument) {
  const std::string shown =
      talvik::check::shownHostText(argument, talvik::check::localeCharset());
  std::fprintf(stderr, "talvik-check: unknown argument '%s'\nTry 'talvik-check --help'.\n",
               shown.c_str());
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything is printed. keepStandardDescriptors() runs first, as its result is the
  // argument.
  talvik::check::startOutput(talvik::check::keepStandardDescriptors());
  // A program starts in the "C" locale. This takes the character set from the environment before
  // check() or usageError() asks for localeCharset(); the other categories, such as number
  // formats, stay as they were.
  std::setlocale(LC_CTYPE, "");
  if (argc <= 1) return check();
  const std::string_view argument = argv[1];
  if (argument != "--help" && argument != "--version") return usageError(argument);
  // An option takes nothing after it: "--help --version" is refused, naming "--version".
  if (argc > 2) return usageError(argv[2]);
  if (argument == "--help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  std::printf("talvik-check %s\n", kVersion);
  return 0;
}
