/*
 * Looks up capabilities in the curses library's current terminal entry, which load() sets, so
 * load() must succeed before string() or number() is called.
 */
#include "services/terminfo.h"

#include <curses.h>
#include <term.h>

namespace talvik::terminfo {

bool load(int fd) {
  // Each load makes a new entry; the one it replaces is freed.
  if (TERMINAL* previous = set_curterm(nullptr)) del_curterm(previous);
  // Given a null error pointer, setupterm would print a message and exit the program on failure.
  int error = 0;
  return setupterm(nullptr, fd, &error) == OK;
}

std::string string(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr returns -1 cast to a pointer for a name that is no string capability.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

int number(const char* name) {
  const int value = tigetnum(name);
  return value < 0 ? -1 : value;
}

std::string format(const std::string& capability, int a, int b) {
  const char* bytes = tiparm(capability.c_str(), a, b);
  return bytes == nullptr ? std::string() : std::string(bytes);
}

}  // namespace talvik::terminfo
