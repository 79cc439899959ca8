/*
 * Turns one console key press into the text a PC program would read for it. The tests run from the
 * most specific to the plainest: lone modifiers give nothing, named keys and Alt combinations
 * become scan codes, and what is left is a typed character.
 */
#include "services/console/windows_keys.h"

#include <optional>

#include "core/cp437.h"
#include "services/console/pc_keys.h"

namespace talvik {
namespace {

// In the order of PcKey after F12.
std::optional<PcKey> namedKey(std::uint16_t key) {
  // The cast needs PcKey to begin with F1 to F12 at 0 to 11: 0x72 gives 2, F3.
  if (key >= vk::F1 && key <= vk::F12) return static_cast<PcKey>(key - vk::F1);
  switch (key) {
    case vk::Home: return PcKey::Home;
    case vk::Up: return PcKey::Up;
    case vk::Prior: return PcKey::PageUp;
    case vk::Left: return PcKey::Left;
    case vk::Right: return PcKey::Right;
    case vk::End: return PcKey::End;
    case vk::Down: return PcKey::Down;
    case vk::Next: return PcKey::PageDown;
    case vk::Insert: return PcKey::Insert;
    case vk::Delete: return PcKey::Delete;
    default: return std::nullopt;
  }
}

}  // namespace

bool isModifierKey(std::uint16_t key) {
  switch (key) {
    case vk::Shift:
    case vk::Control:
    case vk::Menu:
    case vk::Capital:
    case vk::NumLock:
    case vk::Scroll:
    case vk::LeftWin:
    case vk::RightWin:
    case vk::Apps:
      return true;
    default:
      return false;
  }
}

Text consoleKeyResult(const ConsoleKeyPress& press) {
  if (isModifierKey(press.virtualKey)) return Text();
  if (const std::optional<PcKey> key = namedKey(press.virtualKey)) {
    return pcScanKey(pcScanCode(*key, {press.shift, press.ctrl, press.alt}));
  }
  // AltGr reaches the console as Ctrl and Alt with the character it types.
  const bool altGr = press.alt && press.ctrl && press.character >= 0x20;
  if (press.alt && !altGr) {
    // A wider character becomes 0 because a bare cast would keep its low byte: U+0430 would pass
    // for 0x30, the digit 0.
    const std::uint8_t plain =
        press.plainCharacter != 0 ? press.plainCharacter
        : press.character < 0x80  ? static_cast<std::uint8_t>(press.character)
                                  : 0;
    if (const std::optional<std::uint8_t> code = pcAltScanCode(plain)) return pcScanKey(*code);
    return Text();
  }
  // Must precede the character tests, which would return a plain tab when character is 9.
  if (press.virtualKey == vk::Tab && press.shift) return pcScanKey(15);  // back tab
  if (press.character == 0) return Text();
  if (press.character < 0x80) return Text(1, static_cast<char>(press.character));
  // U+00E9 gives byte 82h; half of a surrogate pair matches no glyph and gives nothing.
  if (const std::optional<std::uint8_t> b = unicodeToCp437(press.character)) {
    return Text(1, static_cast<char>(*b));
  }
  return Text();
}

}  // namespace talvik
