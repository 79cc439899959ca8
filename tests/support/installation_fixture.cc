#include "tests/support/installation_fixture.h"

#include <sys/stat.h>

#include "tests/support/program_run.h"
#include "tests/support/screens.h"

namespace talvik::test {

Installation::Installation() {
  dir_.makeDirectory("c/ra/msgbase");
  dir_.makeDirectory("bin");
  dir_.makeDirectory("work");
  writeConfig("C:\\RA\\MSGBASE");
  demo::writeStandInUtility(dir_.path("bin/ramsg"), dir_.path("ramsg.log"));
  // Reachable by an unprivileged user too, for the permission tests.
  ::chmod(dir_.path().c_str(), 0755);
}

void Installation::writeConfig(const std::string& baseDirectoryField) {
  dir_.write("c/ra/CONFIG.RA", demo::configBytes(baseDirectoryField));
}

void Installation::writeHeaders(const std::vector<demo::HeaderFields>& headers) {
  writeHeaderBytes(demo::headerFileBytes(headers));
}

void Installation::writeHeaderBytes(const std::string& bytes) {
  dir_.write("c/ra/msgbase/MSGHDR.BBS", bytes);
}

std::string Installation::headerBytes() const { return demo::readFile(headerPath()); }

std::string Installation::utilityLog() const { return demo::readFile(dir_.path("ramsg.log")); }

int makeDemoWithStandIn(const std::string& root) {
  const int status = runProgram({TALVIK_MAKE_DEMO, root}).exitStatus;
  if (status != 0) return status;
  ::mkdir((root + "/bin").c_str(), 0755);
  demo::writeStandInUtility(root + "/bin/ramsg", root + "/ramsg.log");
  return 0;
}

std::vector<std::string> withEntry(std::vector<std::string> env, const std::string& name,
                                   const std::string& entry) {
  // The '=' belongs to the compared prefix, so removing RA leaves an entry such as RAMSG=x alone.
  // Duplicates of the name all go.
  std::erase_if(env, [&name](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
  if (!entry.empty()) env.push_back(entry);
  return env;
}

std::vector<std::string> installationEnvironment(const std::string& root) {
  std::vector<std::string> env = terminalEnvironment();
  std::string path = root + "/bin";
  for (const std::string& e : env) {
    // Appended in place: g++ 12 sees a false overlap in ":" + substr at -O3.
    if (e.rfind("PATH=", 0) == 0) path.append(":").append(e, 5);
  }
  env = withEntry(env, "PATH", "PATH=" + path);
  env.push_back("TALVIK_DRIVE_C=" + root + "/c");
  env.push_back("RA=C:\\RA");
  // A state folder of its own: the bridge's log of runs goes there, and
  // talvik-check shows that one, never the tester's own.
  env.push_back("XDG_STATE_HOME=" + root + "/state");
  return env;
}

std::vector<std::string> Installation::environment() const {
  return installationEnvironment(dir_.path());
}

PtyOptions Installation::toolOptions(const std::vector<std::string>& args) const {
  PtyOptions options;
  options.argv = {TALVIK_BINARY};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = environment();
  options.cwd = dir_.path("work");
  return options;
}

PtyOptions Installation::toolOptionsAnswering(const std::string& answers,
                                               const std::vector<std::string>& args) const {
  // The file name is fixed, so options from an earlier call on this installation read the answers
  // of the latest one.
  dir_.write("answers", answers);
  PtyOptions options = toolOptions(args);
  options.stdinFromPty = false;
  options.stdinFile = dir_.path("answers");
  return options;
}

PtyOptions Installation::toolOptionsWritingTo(const std::string& relative,
                                              const std::vector<std::string>& args) const {
  PtyOptions options = toolOptions(args);
  options.stdoutToPty = false;
  options.stdoutFile = dir_.path(relative);
  return options;
}

PtyOptions toolBehindShell(const Installation& installation, const std::string& mark,
                           const std::vector<std::string>& args) {
  PtyOptions options = installation.toolOptions();
  // sh -c takes the tool's path as $0 and the arguments as $@, so their spaces need no quoting.
  // The tool's status is saved at once, before the mode check overwrites $?, and becomes the
  // shell's own. `mark` lands inside a single-quoted printf format: it must hold no single quote,
  // and printf interprets any % or backslash in it.
  options.argv = {"/bin/sh", "-c",
                  "stty -echo -icrnl; before=$(stty -g); \"$0\" \"$@\"; status=$?; "
                  "if [ \"$(stty -g)\" = \"$before\" ]; then printf '" + mark + "'; "
                  "else printf 'modes changed'; fi; exit $status",
                  TALVIK_BINARY};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return options;
}

termios modesBehindShell() {
  // As the shell's stty above leaves them.
  termios modes = freshTerminalModes();
  // These two flags mirror -echo and -icrnl in toolBehindShell; change both places together.
  modes.c_lflag &= ~tcflag_t(ECHO);
  modes.c_iflag &= ~tcflag_t(ICRNL);
  return modes;
}

}  // namespace talvik::test
