// Key presses as the Windows console reports them (virtual key, the
// character typed, the modifiers held), as PC key results. Kept apart from
// the console itself so that the table is the same, and tested, everywhere.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace talvik {

/// Virtual-key codes of the keys the table knows by name.
namespace vk {
inline constexpr std::uint16_t Back = 0x08, Tab = 0x09, Shift = 0x10, Control = 0x11,
                               Menu = 0x12, Capital = 0x14, Prior = 0x21, Next = 0x22,
                               End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27,
                               Down = 0x28, Insert = 0x2D, Delete = 0x2E, LeftWin = 0x5B,
                               RightWin = 0x5C, Apps = 0x5D, F1 = 0x70, F12 = 0x7B,
                               NumLock = 0x90, Scroll = 0x91;
}  // namespace vk

struct ConsoleKeyPress {
  std::uint16_t virtualKey = 0;
  /// The character the press typed (UTF-16), 0 for none.
  char16_t character = 0;
  /// The key's own character without any modifier (ASCII), 0 for none:
  /// what Alt goes with.
  std::uint8_t plainCharacter = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

/// The modifier keys and the locks alone: no key.
bool isModifierKey(std::uint16_t virtualKey);

/// One character (its code page 437 byte), or 0 and the PC scan code, or
/// nothing for a press that gives neither on the PC.
Text consoleKeyResult(const ConsoleKeyPress& press);

}  // namespace talvik
