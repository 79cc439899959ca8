// The rest of the message base beside MSGHDR.BBS, read only: the board's
// index against the headers, and what each deleted message says.
#pragma once

#include "report.h"
#include "core/text.h"

namespace talvik::check {

/// Shows MSGIDX.BBS, MSGTOIDX.BBS, MSGINFO.BBS and MSGTXT.BBS of the base
/// that holds `headerName` (the DOS name of MSGHDR.BBS), whether the index
/// agrees with the headers, and each deleted message's text. Says nothing
/// more where the header file itself cannot be read: that is reported.
void describeMessageBase(const Text& headerName, Report& report);

}  // namespace talvik::check
