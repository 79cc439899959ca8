#include "process/typed_command.h"

namespace talvik {
namespace {

// Single quotes keep every byte as it is; a quote inside is closed,
// escaped and reopened.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A line end would split the line; other controls would not survive a copy
// from the terminal.
bool typeable(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string typedSetting(std::string_view name, std::string_view value) {
  return "export " + std::string(name) + "=" + quoted(value);
}

std::string typedPathFirst(std::string_view folder) {
  return "export PATH=" + quoted(folder) + ":\"$PATH\"";
}

std::optional<std::string> typedCommand(const std::vector<TypedVariable>& variables,
                                        std::string_view program, std::string_view argument) {
  std::string line;
  for (const TypedVariable& variable : variables) {
    if (!typeable(variable.value)) return std::nullopt;
    line += variable.name + "=" + quoted(variable.value) + " ";
  }
  if (!typeable(program)) return std::nullopt;
  return line + quoted(program) + " " + std::string(argument);
}

}  // namespace talvik
