#include "services/console/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <optional>

namespace talvik::terminfo {

bool load(int fd) {
  // Reading an entry means a search of every terminfo directory and a parse:
  // done once for the type the run has.
  static std::optional<std::string> loadedFor;
  static bool loaded = false;
  const char* term = std::getenv("TERM");
  const std::string type = term != nullptr ? term : "";
  if (loadedFor == type) return loaded;
  // Each load makes a new entry; the one it replaces is freed.
  if (TERMINAL* previous = set_curterm(nullptr)) del_curterm(previous);
  int error = 0;
  loaded = setupterm(nullptr, fd, &error) == OK;
  loadedFor = type;
  return loaded;
}

std::string string(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

int number(const char* name) {
  const int value = tigetnum(name);
  return value < 0 ? -1 : value;
}

bool flag(const char* name) { return tigetflag(name) > 0; }

std::string format(const std::string& capability, int a, int b) {
  const char* bytes = tiparm(capability.c_str(), a, b);
  return bytes == nullptr ? std::string() : std::string(bytes);
}

}  // namespace talvik::terminfo
