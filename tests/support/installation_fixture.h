// A RemoteAccess installation in a temporary directory, laid out as
//   c/ra/CONFIG.RA, c/ra/msgbase/MSGHDR.BBS   (drive C: is c/)
//   bin/ramsg                                 (stand-in; logs its calls)
//   work/                                     (the tool's current directory)
// with the environment that points the tool at it.
#pragma once

#include <string>
#include <vector>

#include "demo/installation.h"
#include "tests/support/pty_session.h"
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

  /// terminalEnvironment() plus TALVIK_DRIVE_C, RA=C:\RA and bin/ first on PATH.
  std::vector<std::string> environment() const;
  /// Options to run the tool with `args` in work/ with environment().
  PtyOptions toolOptions(const std::vector<std::string>& args = {}) const;

 private:
  TempDir dir_;
};

/// `env` with every entry named `name` removed and, unless empty, `entry` added.
std::vector<std::string> withEntry(std::vector<std::string> env, const std::string& name,
                                   const std::string& entry);

}  // namespace talvik::test
