// A RemoteAccess installation in a temporary directory, laid out as
//   c/ra/CONFIG.RA, c/ra/msgbase/MSGHDR.BBS   (drive C: is c/)
//   bin/ramsg                                 (stand-in; logs its calls)
//   work/                                     (the tool's current directory)
// with the environment that points the tool at it.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "demo/board.h"
#include "tests/support/pty_session.h"
#include "tests/support/sample_headers.h"
#include "tests/support/temp_dir.h"

namespace talvik::test {

class Installation {
 public:
  /// Creates the directories, CONFIG.RA naming C:\RA\MSGBASE and the
  /// stand-in utility; no header file yet.
  Installation();

  TempDir& dir() { return dir_; }
  void writeConfig(const std::string& baseDirectoryField);
  void writeHeaders(const std::vector<demo::HeaderFields>& headers);
  void writeHeaderBytes(const std::string& bytes);

  std::string headerPath() const { return dir_.path("c/ra/msgbase/MSGHDR.BBS"); }
  std::string headerBytes() const;
  /// Each call of the stand-in utility, one line each ("index").
  std::string utilityLog() const;

  /// installationEnvironment() of this installation.
  std::vector<std::string> environment() const;
  /// Options to run the tool with `args` in work/ with environment().
  PtyOptions toolOptions(const std::vector<std::string>& args = {}) const;
  /// toolOptions(args) with standard input reading `answers` from a file.
  PtyOptions toolOptionsAnswering(const std::string& answers,
                                  const std::vector<std::string>& args = {}) const;
  /// toolOptions(args) with standard output going to the file `relative` of dir().
  PtyOptions toolOptionsWritingTo(const std::string& relative,
                                  const std::vector<std::string>& args = {}) const;

 private:
  TempDir dir_;
};

/// make_demo `root`, then the stand-in utility at `root`/bin/ramsg that
/// logs its calls to `root`/ramsg.log, for the tests of the demo that run
/// talvik with a ramsg that rebuilds nothing; make_demo's exit status.
int makeDemoWithStandIn(const std::string& root);

/// `env` with every entry named `name` removed and, unless empty, `entry` added.
std::vector<std::string> withEntry(std::vector<std::string> env, const std::string& name,
                                   const std::string& entry);
/// `env` with `name` set to `value` alone.
inline void setEntry(std::vector<std::string>& env, const std::string& name,
                     const std::string& value) {
  env = withEntry(env, name, name + "=" + value);
}

/// terminalEnvironment() plus TALVIK_DRIVE_C for `root`/c, RA=C:\RA and
/// `root`/bin first on PATH: what points the tool at an installation laid out
/// as above under `root`.
std::vector<std::string> installationEnvironment(const std::string& root);

/// Options to run the tool of `installation` with `args` from a shell that
/// first changes the terminal's modes (so that only a restore of the modes
/// found, not of some default, passes), compares them after the tool, and
/// prints `mark` where they came back, "modes changed" where not, in
/// whatever pen the tool left.
PtyOptions toolBehindShell(const Installation& installation, const std::string& mark,
                           const std::vector<std::string>& args = {});

/// The modes toolBehindShell's shell sets before the tool starts: the ones
/// its tool must leave behind.
termios modesBehindShell();

}  // namespace talvik::test
