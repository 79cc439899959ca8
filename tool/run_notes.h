// What the run tells the sysop on standard error once its screens are
// done: what the screens do not show, each with what to do about it.
#pragma once

#include <cstdint>

#include "services/process/command.h"

namespace talvik {

enum class NotWritten {
  HeaderChanged,  // another program changed the record during the question
  FileMoved,      // the header file was replaced, moved or taken away
};

/// A confirmed header that was left alone; returns false, the header not
/// being undeleted.
bool noteNotWritten(std::int32_t recordNumber, NotWritten why);

/// The header file was taken away during the question about `lastRecord`:
/// the scan ended there.
void noteScanEnded(std::int32_t lastRecord);

/// How the index command ended; nothing for a success.
void noteIndexCommand(const CommandEnd& end);

/// From here on, a header undeleted and made durable whose file then fails
/// to close is noted as undeleted, and the index command is noted as ended
/// when a signal ends the run, and the command with it, while it runs.
void prepareRunNotes();

}  // namespace talvik
