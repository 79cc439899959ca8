// The PC keyboard's scan codes for keys that produce no character code, and
// for Alt with a typing key (US layout), as its keyboard services report
// them: the second byte of a two-character key result.
#pragma once

#include <cstdint>
#include <optional>

#include "core/text.h"

namespace talvik {

/// Keys without a character code that a terminal names by a sequence.
enum class PcKey {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PageUp, Left, Right, End, Down, PageDown, Insert, Delete,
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
