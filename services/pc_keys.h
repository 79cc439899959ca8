// The PC keyboard's scan codes for keys that produce no character code, and
// for Alt with a typing key (US layout), as its keyboard services report
// them: the second byte of a two-character key result.
#pragma once

#include <cstdint>
#include <optional>

#include "services/text.h"

namespace talvik {

/// Keys without a character code that a terminal names by a sequence.
enum class PcKey {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPageUp, kLeft, kRight, kEnd, kDown, kPageDown, kInsert, kDelete,
};

/// Modifier keys held down with a key.
struct PcModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

/// The scan code of `key` with `modifiers`. Alt counts before Ctrl and Ctrl
/// before Shift, as on the PC; a combination the PC has no code for gives
/// the key's own code.
std::uint8_t pcScanCode(PcKey key, PcModifiers modifiers);

/// The scan code of Alt with the key that types `character` (either case,
/// shifted or not; Backspace, Tab and Enter too), if the PC has one.
std::optional<std::uint8_t> pcAltScanCode(std::uint8_t character);

/// The two-character key result: code 0, then `scanCode`.
Text pcScanKey(std::uint8_t scanCode);

}  // namespace talvik
