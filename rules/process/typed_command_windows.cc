/*
 * Builds lines for cmd.exe by quoting alone: typedCommand refuses text that quotes cannot hold,
 * while typedSetting adds them only where the value calls for it.
 */
#include "process/typed_command.h"

namespace talvik {
namespace {

// Inside double quotes cmd.exe takes its operators (& | < > ^ and the
// parentheses) as text; a '"' would end the quotes and a '%' may expand.
bool typeable(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '"' || c == '%') return false;
  }
  return true;
}

bool holdsOperator(std::string_view text) {
  return text.find_first_of("&|<>^()\"") != std::string_view::npos ||
         (!text.empty() && text.back() == ' ');
}

}  // namespace

std::string typedSetting(std::string_view name, std::string_view value) {
  const std::string setting = std::string(name) + "=" + std::string(value);
  // With the name RA, C:\RA gives set RA=C:\RA, but C:\A&B gives set "RA=C:\A&B"; the quotes open
  // before the name because after the = they would become part of the value.
  return holdsOperator(value) ? "set \"" + setting + "\"" : "set " + setting;
}

std::string typedPathFirst(std::string_view folder) {
  return "set \"PATH=" + std::string(folder) + ";%PATH%\"";
}

std::optional<std::string> typedCommand(const std::vector<TypedVariable>& variables,
                                        std::string_view program, std::string_view argument) {
  std::string line;
  for (const TypedVariable& variable : variables) {
    if (!typeable(variable.value)) return std::nullopt;
    // Without the quotes, the blank before && would end up in the value.
    line += "set \"" + variable.name + "=" + variable.value + "\" && ";
  }
  if (!typeable(program)) return std::nullopt;
  return line + "\"" + std::string(program) + "\" " + std::string(argument);
}

}  // namespace talvik
