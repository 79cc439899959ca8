/*
 * Loads one terminfo entry through curses' global current terminal, copies the wanted key strings
 * and the colour count into plain values, then frees the entry.
 */
#include "tests/support/terminfo_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace talvik::test {

std::optional<TerminfoEntry> readTerminfoEntry(const std::string& term,
                                               const std::vector<std::string>& keyCapabilities) {
  // The entry is loaded beside whatever the process had current, which is
  // put back afterwards.
  TERMINAL* previous = set_curterm(nullptr);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int error = 0;
  // With an error pointer given, setupterm returns ERR for an unknown terminal instead of ending
  // the process.
  const bool found = setupterm(term.c_str(), devNull, &error) == OK;
  if (devNull >= 0) ::close(devNull);
  std::optional<TerminfoEntry> entry;
  if (found) {
    entry.emplace();
    for (const std::string& name : keyCapabilities) {
      const char* value = tigetstr(name.c_str());
      // Null means the entry lacks the string, -1 that the name is no string capability.
      if (value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0') {
        entry->keys.push_back({name, value});
      }
    }
    const int colours = tigetnum("colors");
    entry->colours = colours < 0 ? -1 : colours;
    del_curterm(cur_term);
  }
  set_curterm(previous);
  return entry;
}

}  // namespace talvik::test
