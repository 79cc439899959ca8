/*
 * Writes and parses the two-line probe answer: the identity with the kind, then the verdict. Both
 * directions build the first line from kRamsgProbeIdentity and ramsgKindName, so a change to
 * either alters what is written and what is accepted alike.
 */
#include "process/ramsg_probe.h"

namespace talvik {

std::string_view ramsgKindName(RamsgKind kind) {
  switch (kind) {
    case RamsgKind::Bridge: return "bridge";
    case RamsgKind::Native: return "native";
    case RamsgKind::Cmd: return "cmd";
  }
  return "native";
}

std::string ramsgProbeText(RamsgKind kind, std::string_view refusal) {
  std::string text = std::string(kRamsgProbeIdentity) + " " + std::string(ramsgKindName(kind)) + "\n";
  // An empty refusal means ready. The refusal must be one line: a newline inside it would leave
  // text after the second line, and parseRamsgProbe would turn the answer down.
  text += refusal.empty() ? std::string("ready\n") : "refused: " + std::string(refusal) + "\n";
  return text;
}

std::optional<RamsgProbeAnswer> parseRamsgProbe(std::string_view output) {
  // A batch file's lines end in CR LF.
  auto takeLine = [&output]() -> std::optional<std::string_view> {
    const std::size_t end = output.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  const std::optional<std::string_view> identity = takeLine();
  const std::optional<std::string_view> verdict = takeLine();
  // Both lines must end in a newline and nothing may follow, so cut-off output or extra messages
  // are no answer.
  if (!identity || !verdict || !output.empty()) return std::nullopt;
  RamsgProbeAnswer answer;
  bool known = false;
  for (RamsgKind kind : {RamsgKind::Bridge, RamsgKind::Native, RamsgKind::Cmd}) {
    if (*identity == std::string(kRamsgProbeIdentity) + " " + std::string(ramsgKindName(kind))) {
      answer.kind = kind;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  // The reason is required: "refused: " with nothing after it is rejected like an unknown verdict.
  constexpr std::string_view kRefused = "refused: ";
  if (*verdict == "ready") {
    answer.ready = true;
  } else if (verdict->substr(0, kRefused.size()) == kRefused && verdict->size() > kRefused.size()) {
    answer.refusal = std::string(verdict->substr(kRefused.size()));
  } else {
    return std::nullopt;
  }
  return answer;
}

}  // namespace talvik
