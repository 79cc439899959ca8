/*
 * Finds programs along PATH and judges whether the system would start them. findOnPath joins each
 * folder with the name and takes the first candidate that isExecutableFile accepts; it does not
 * look at script interpreters, which startsAsProgram checks separately. PATH is read afresh from
 * the environment at each call.
 */
#include "process/program_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "files/dos_names.h"
#include "files/host_io.h"
#include "core/environment.h"

namespace talvik {

bool isExecutableFile(const std::string& path) {
  HostFileFacts facts;
  return factsOfName(path.c_str(), true, facts) && facts.regular &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

namespace {

// The interpreter a script names on its first line, as the system reads
// it: after "#!" and blanks, up to a blank or the line's end, within the
// first 256 bytes. Empty for a file that is no script.
std::string scriptInterpreter(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer, should the path be a pipe by now.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // A file that may be run but not read counts as no script, so startsAsProgram accepts it.
  if (fd < 0) return {};
  char start[256];
  ssize_t got = 0;
  do {
    got = ::read(fd, start, sizeof start);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  const std::string_view line(start, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (line.substr(0, 2) != "#!") return {};
  const std::size_t from = line.find_first_not_of(" \t", 2);
  if (from == std::string_view::npos) return {};
  const std::size_t to = line.find_first_of(" \t\n", from);
  // For "#! /bin/sh -e", from is 3 and to is 10, which gives "/bin/sh" without its argument.
  return std::string(line.substr(from, to == std::string_view::npos ? to : to - from));
}

}  // namespace

bool startsAsProgram(const std::string& path) {
  if (!isExecutableFile(path)) return false;
  const std::string interpreter = scriptInterpreter(path);
  return interpreter.empty() || isExecutableFile(interpreter);
}

std::optional<std::string> findOnPath(const std::string& program) {
  const std::optional<std::string> path = shellVariable(environmentEntries(), "PATH");
  const std::string_view entries = path ? std::string_view(*path) : kDefaultSearchPath;
  std::size_t start = 0;
  for (;;) {
    // With no colon left, end is the list's size, which marks the last entry. "/a::/b" gives "/a",
    // "." and "/b"; a trailing colon gives a final ".".
    const std::size_t end = std::min(entries.find(':', start), entries.size());
    const std::string_view folder = entries.substr(start, end - start);
    const std::string candidate = joinPath(folder.empty() ? "." : folder, program);
    if (isExecutableFile(candidate)) return candidate;
    if (end == entries.size()) return std::nullopt;
    start = end + 1;
  }
}

std::optional<std::string> findCommand(const std::string& name) { return findOnPath(name); }

std::optional<std::string> fullPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  // With a null buffer getcwd allocates one of the needed size, which must be freed once joinPath
  // has used it.
  char* folder = ::getcwd(nullptr, 0);
  if (folder == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
  std::string full = joinPath(folder, rest);
  std::free(folder);
  return full;
}

}  // namespace talvik
