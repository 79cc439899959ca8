/*
 * Sets file modes and copies the tool so that a run under uid 65534 can read the header file but
 * gets no write access to it; refuseTheUndelete has to succeed first, since asNobody's command
 * line names the copy it makes.
 */
#include "tests/support/refused_undelete.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace talvik::test {
namespace {

std::string copyOfTool(Installation& inst) { return inst.dir().path("bin/talvik"); }

::testing::AssertionResult madeMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "chmod " << path << ": " << std::strerror(errno);
}

}  // namespace

::testing::AssertionResult refuseTheUndelete(Installation& inst) {
  if (auto made = madeMode(inst.headerPath(), 0444); !made) return made;
  if (auto made = madeMode(inst.dir().path("c/ra/CONFIG.RA"), 0666); !made) return made;
  std::error_code error;
  // Without an overwrite option copy_file reports an error when the target exists, so a second
  // call on the same installation fails here.
  std::filesystem::copy_file(TALVIK_BINARY, copyOfTool(inst), error);
  if (error) return ::testing::AssertionFailure() << "copying the tool: " << error.message();
  return madeMode(copyOfTool(inst), 0755);
}

PtyOptions asNobody(PtyOptions options, Installation& inst) {
  options.argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  copyOfTool(inst)};
  return options;
}

}  // namespace talvik::test
