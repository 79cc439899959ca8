// The terminal's terminfo entry, kept apart: term.h defines every capability
// name as a macro.
#pragma once

#include <string>

namespace talvik::terminfo {

/// Loads the entry of $TERM for the terminal on `fd`; false when unknown.
bool load(int fd);
/// A string capability, empty when absent.
std::string string(const char* name);
/// A numeric capability, -1 when absent.
int number(const char* name);
/// A parameterised string with up to two parameters.
std::string format(const std::string& capability, int a, int b = 0);

}  // namespace talvik::terminfo
