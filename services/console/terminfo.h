// The terminal's terminfo entry, kept apart: term.h defines every capability
// name as a macro.
#pragma once

#include <string>

namespace talvik::terminfo {

/// Loads the entry of $TERM for the terminal on `fd`; false when unknown.
/// The entry is read once per terminal type: later calls while TERM names
/// the same type use it again.
bool load(int fd);
/// A string capability, empty when absent.
std::string string(const char* name);
/// A numeric capability, -1 when absent.
int number(const char* name);
/// A boolean capability; false when absent.
bool flag(const char* name);
/// A parameterised string with up to two parameters.
std::string format(const std::string& capability, int a, int b = 0);

}  // namespace talvik::terminfo
