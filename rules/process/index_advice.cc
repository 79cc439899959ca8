/*
 * Names the installed ramsg programs and builds the line that runs one by hand. ramsgIndexLine
 * gathers RA and the drive folders through ramsgVariables, completes ramsg and each folder to a
 * full path, and hands them to typedCommand. A single path that cannot be completed gives up the
 * whole line, since the rest would still depend on the current folder.
 */
#include "process/index_advice.h"

#include "installation/drive_variables.h"
#include "installation/ra_variable.h"
#include "process/program_search.h"

namespace talvik {

RamsgKind dosRamsgKind() {
#ifdef _WIN32
  return RamsgKind::Cmd;
#else
  return RamsgKind::Bridge;
#endif
}

std::string_view ramsgShortName(RamsgKind kind) {
  switch (kind) {
    case RamsgKind::Bridge: return "the bridge";
    case RamsgKind::Native: return "the native ramsg";
    case RamsgKind::Cmd: return "ramsg.cmd";
  }
  // Reached only with a value outside the enumerators, as each kind returns above.
  return "the native ramsg";
}

std::string_view ramsgDescription(RamsgKind kind) {
  switch (kind) {
    case RamsgKind::Bridge: return "talvik's bridge, which runs the board's RAMSG in dosbox";
    case RamsgKind::Native: return "talvik's native ramsg, which rebuilds the index itself";
    case RamsgKind::Cmd: return "talvik's ramsg.cmd, which runs the board's RAMSG in DOSBox";
  }
  return "talvik's native ramsg, which rebuilds the index itself";
}

std::string installedRamsgFolder(RamsgKind kind) {
  const std::string path = installedRamsg(kind);
  const std::size_t cut = path.find_last_of("/\\");
  // Both separators count, and a bare file name means the current folder.
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

std::vector<TypedVariable> ramsgVariables(const std::vector<std::string>& environment) {
  std::vector<TypedVariable> variables;
  const Text ra = raValueFrom(environment);
  if (!ra.empty()) variables.push_back({"RA", ra});
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // Only RA is read from `environment`; driveFolder looks each letter up itself and yields
    // nothing for unset or empty ones.
    if (const std::optional<std::string> folder = driveFolder(letter)) {
      variables.push_back({driveVariable(letter), *folder});
    }
  }
  return variables;
}

std::optional<std::string> ramsgIndexLine(const std::string& ramsg,
                                          const std::vector<std::string>& environment) {
  // A ramsg found in the current folder is named from the root: the line
  // must work from any other.
  const std::optional<std::string> full = fullPath(ramsg);
  if (!full) return std::nullopt;
  // So is a drive folder: from another, the same name would lead to
  // another board's drive, or to none.
  std::vector<TypedVariable> variables = ramsgVariables(environment);
  for (TypedVariable& variable : variables) {
    // RA holds a DOS name, not a host path, so it goes in as it stands.
    if (variable.name == "RA") continue;
    const std::optional<std::string> folder = fullPath(variable.value);
    if (!folder) return std::nullopt;
    variable.value = *folder;
  }
  return typedCommand(variables, *full, "index");
}

}  // namespace talvik
