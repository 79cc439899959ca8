#include "services/console/pc_keys.h"

#include <array>

namespace talvik {

namespace {

// A zero means the PC has no code of its own for that combination.
struct ScanCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

// In the order of PcKey.
constexpr std::array<ScanCodes, 22> kScanCodes = {{
    {59, 84, 94, 104},    // F1
    {60, 85, 95, 105},    // F2
    {61, 86, 96, 106},    // F3
    {62, 87, 97, 107},    // F4
    {63, 88, 98, 108},    // F5
    {64, 89, 99, 109},    // F6
    {65, 90, 100, 110},   // F7
    {66, 91, 101, 111},   // F8
    {67, 92, 102, 112},   // F9
    {68, 93, 103, 113},   // F10
    {133, 135, 137, 139}, // F11
    {134, 136, 138, 140}, // F12
    {71, 0, 119, 151},    // Home
    {72, 0, 141, 152},    // Up
    {73, 0, 132, 153},    // Page Up
    {75, 0, 115, 155},    // Left
    {77, 0, 116, 157},    // Right
    {79, 0, 117, 159},    // End
    {80, 0, 145, 160},    // Down
    {81, 0, 118, 161},    // Page Down
    {82, 0, 146, 162},    // Insert
    {83, 0, 147, 163},    // Delete
}};

// Alt ignores Shift on the PC, so both characters of a key give its code.
struct AltKey {
  char plain;
  char shifted;
  std::uint8_t code;
};

constexpr AltKey kAltKeys[] = {
    {'q', 'Q', 16},  {'w', 'W', 17},  {'e', 'E', 18},  {'r', 'R', 19},
    {'t', 'T', 20},  {'y', 'Y', 21},  {'u', 'U', 22},  {'i', 'I', 23},
    {'o', 'O', 24},  {'p', 'P', 25},  {'a', 'A', 30},  {'s', 'S', 31},
    {'d', 'D', 32},  {'f', 'F', 33},  {'g', 'G', 34},  {'h', 'H', 35},
    {'j', 'J', 36},  {'k', 'K', 37},  {'l', 'L', 38},  {'z', 'Z', 44},
    {'x', 'X', 45},  {'c', 'C', 46},  {'v', 'V', 47},  {'b', 'B', 48},
    {'n', 'N', 49},  {'m', 'M', 50},  {'1', '!', 120}, {'2', '@', 121},
    {'3', '#', 122}, {'4', '$', 123}, {'5', '%', 124}, {'6', '^', 125},
    {'7', '&', 126}, {'8', '*', 127}, {'9', '(', 128}, {'0', ')', 129},
    {'-', '_', 130}, {'=', '+', 131}, {'[', '{', 26},  {']', '}', 27},
    {';', ':', 39},  {'\'', '"', 40}, {'`', '~', 41},  {'\\', '|', 43},
    {',', '<', 51},  {'.', '>', 52},  {'/', '?', 53},
    // Terminals send Backspace as 8 or 127.
    {'\b', '\x7f', 14}, {'\t', '\t', 165}, {'\r', '\r', 28},
};

}  // namespace

std::uint8_t pcScanCode(PcKey key, PcModifiers modifiers) {
  const ScanCodes& codes = kScanCodes[static_cast<std::size_t>(key)];
  std::uint8_t code = modifiers.alt    ? codes.alt
                      : modifiers.ctrl  ? codes.ctrl
                      : modifiers.shift ? codes.shift
                                        : codes.plain;
  return code != 0 ? code : codes.plain;
}

std::optional<std::uint8_t> pcAltScanCode(std::uint8_t character) {
  for (const AltKey& key : kAltKeys) {
    if (character == static_cast<std::uint8_t>(key.plain) ||
        character == static_cast<std::uint8_t>(key.shifted)) {
      return key.code;
    }
  }
  return std::nullopt;
}

Text pcScanKey(std::uint8_t scanCode) {
  Text key(1, '\0');
  key.push_back(static_cast<char>(scanCode));
  return key;
}

}  // namespace talvik
