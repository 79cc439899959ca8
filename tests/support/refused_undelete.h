// An installation where the scan works and the undelete's opening of the
// header file is refused: the tool runs as the user nobody, who may read
// MSGHDR.BBS but not write it. Needs root.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"

namespace talvik::test {

/// Makes MSGHDR.BBS of `inst` read-only, CONFIG.RA writable by all (the
/// probe appends to it) and puts a copy of the tool in bin/ that the other
/// user can surely run, whatever the build tree allows.
::testing::AssertionResult refuseTheUndelete(Installation& inst);

/// `options` running that copy as the user nobody.
PtyOptions asNobody(PtyOptions options, Installation& inst);

}  // namespace talvik::test
