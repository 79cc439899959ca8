#include "tool/run.h"

#include "services/process/command.h"
#include "services/console/console.h"
#include "services/run/termination.h"
#include "tool/message_base.h"
#include "tool/run_notes.h"
#include "tool/scan.h"

namespace talvik {
namespace {

const Text kVersion = "1.0";

}  // namespace

// How the index command ended is not for this screen: a failure is noted.
void showSummary(std::int32_t undeletedCount) {
  clearScreen();
  if (undeletedCount > 0) {
    runCommand("ramsg index");
    noteIndexCommand(lastCommandEnd());
    clearScreen();
    writeLine("");
    writeLine(Text(screen::kFinished));
    writeLine("");
    writeText(" Undeleted ");
    writeNumber(undeletedCount);
    writeLine(" File(s)");
    writeLine("");
  } else {
    writeLine("");
    writeLine(Text(screen::kNoneUndeleted));
    writeLine("");
    writeLine("");
  }
}

namespace {

// Windows has no man: its zip holds the manual page as talvik.txt.
#ifdef _WIN32
constexpr const char* kManualLine = " See talvik.txt; run talvik-check before and after.";
#else
constexpr const char* kManualLine = " See man talvik; run talvik-check before and after.";
#endif

void showClosingBlock() {
  writeLine(" talvik - brings back deleted messages of a Hudson message base");
  writeLine("");
  writeLine(kManualLine);
  writeLine("");
  writeLine(" Version " + kVersion);
  writeLine("");
  writeLine("");
}

}  // namespace

void runTool() {
  setColours(7, 0);
  clearScreen();
  // With text on the command line, no file is looked at.
  if (commandTail().empty()) {
    prepareRunNotes();
    const std::optional<Text> baseDirectory = locateMessageBase();
    // Where it is not found, its screen says why, and the run ends there.
    if (!baseDirectory) endRun();
    showSummary(scanAndUndelete(*baseDirectory + "MSGHDR.BBS"));
  }
  showClosingBlock();
  endRun();
}

}  // namespace talvik
