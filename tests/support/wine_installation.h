// The board's installation as the Windows build's tests give it to
// talvik.exe under wine: drive C: is the folder c/ of a temporary tree
// (TALVIK_DRIVE_C), RA=C:\RA, and a ramsg.cmd on the Windows PATH logs its
// arguments, the folder it ran in, and the header file as it found it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"

namespace talvik::test {

/// talvik.exe of the Windows build.
const std::string& windowsTool();

class WineInstallation : public ::testing::Test {
 protected:
  /// Skips, or fails where wine is required, when the Windows programs
  /// cannot run; writes the stand-in ramsg.cmd into winbin/.
  void SetUp() override;

  /// Writes the stand-in ramsg.cmd into the folder `relative` of the tree.
  void writeRamsg(const std::string& relative);

  /// Drive C:, RA and the Windows PATH that finds winbin/.
  std::vector<std::string> windowsEnvironment();

  /// The tool with `args`, in work/, with `env` as its environment.
  PtyOptions tool(const std::vector<std::string>& args, const std::vector<std::string>& env);
  PtyOptions tool(const std::vector<std::string>& args = {});

  /// cmd.exe in work/ running the batch file work/launch.cmd, which holds
  /// `lines` (CR LF each) after "@echo off". The system's cmd.exe by its
  /// full name: wine too looks for a bare name in the current folder first.
  PtyOptions throughBatch(const std::vector<std::string>& lines,
                          const std::vector<std::string>& env);

  /// `options` run in a session of their own with no terminal, so that
  /// wine gives the program no console: standard input from the file
  /// `folder`/in ("y"), output into `folder`/out, errors dropped.
  PtyOptions detachedWithStreamsIn(PtyOptions options, const std::string& folder);

  /// The tool's name as a batch line starts with it.
  std::string quotedTool();

  /// What the stand-in logs for one run of "ramsg index" from work/.
  std::string indexRunLog();

  Installation inst;
};

/// The question about `header` stands within `timeout` and wine's console
/// reads keys.
::testing::AssertionResult asks(PtySession& s, const demo::HeaderFields& header,
                                std::chrono::milliseconds timeout);

/// The whole screen reads `expected` within `timeout`; on failure both
/// screens show.
::testing::AssertionResult showsWithin(PtySession& s, const std::string& expected,
                                       std::chrono::milliseconds timeout);

/// The program has not ended within a grace period that lets wine's
/// console act on what was typed.
bool stillRunning(PtySession& s);

/// Grey on black, as the tool draws every cell: wine shows the console's
/// usual colours as the terminal's default ones, any other as itself.
void expectGreyOnBlack(const PtySession& s);

}  // namespace talvik::test
