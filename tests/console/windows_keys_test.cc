/*
 * Builds console key presses by hand and checks the text consoleKeyResult returns for each, so no
 * console is needed. A row of the table passes through typed(), and through with() when modifiers
 * matter, before the loop converts it and compares. The rows share no state, so their order is
 * free.
 */
#include "services/console/windows_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/key_results.h"

namespace talvik {
namespace {

using test::scan;

// An empty expected text means the press must yield nothing, as for a modifier pressed alone.
struct Row {
  const char* what;
  ConsoleKeyPress press;
  Text expected;
};

// Sets no modifier flag; rows that need one wrap the result in with().
ConsoleKeyPress typed(std::uint16_t key, char16_t character, std::uint8_t plain = 0) {
  ConsoleKeyPress press;
  press.virtualKey = key;
  press.character = character;
  press.plainCharacter = plain;
  return press;
}

// Changes its own copy and sets all three flags together, so in nested calls the outermost one
// would decide them all.
ConsoleKeyPress with(ConsoleKeyPress press, bool shift, bool ctrl, bool alt) {
  press.shift = shift;
  press.ctrl = ctrl;
  press.alt = alt;
  return press;
}

// Records as the console gives them for each kind of press, and what the
// PC's keyboard services would have returned.
TEST(ConsoleKeys, PressesBecomePcKeyResults) {
  // Modifiers choose between a character and a scan code: the Y key with u'y' gives "y", the same
  // press with Alt gives scan(21), yet Ctrl and Alt together with u'@' give "@". F10 is nine past
  // F1 and its code is too, 59 + 9 = 68, but F12 expects 134 rather than 59 + 11 = 70, so it has a
  // row of its own.
  const Row rows[] = {
      {"y", typed('Y', u'y', 'Y'), "y"},
      {"Y with Shift", with(typed('Y', u'Y', 'Y'), true, false, false), "Y"},
      {"Enter", typed(0x0D, u'\r'), "\r"},
      {"Escape", typed(0x1B, u'\x1b'), "\x1b"},
      {"Ctrl-C is a key, not an end", with(typed('C', u'\x03', 'C'), false, true, false), "\x03"},
      {"F1", typed(vk::F1, 0), scan(59)},
      {"F10", typed(vk::F1 + 9, 0), scan(68)},
      {"F12", typed(vk::F12, 0), scan(134)},
      {"Shift-F1", with(typed(vk::F1, 0), true, false, false), scan(84)},
      {"Ctrl-F1", with(typed(vk::F1, 0), false, true, false), scan(94)},
      {"Alt-F1", with(typed(vk::F1, 0), false, false, true), scan(104)},
      {"Up", typed(vk::Up, 0), scan(72)},
      {"Down", typed(vk::Down, 0), scan(80)},
      {"Left", typed(vk::Left, 0), scan(75)},
      {"Right", typed(vk::Right, 0), scan(77)},
      {"Ctrl-Right", with(typed(vk::Right, 0), false, true, false), scan(116)},
      {"Home", typed(vk::Home, 0), scan(71)},
      {"Page Down", typed(vk::Next, 0), scan(81)},
      {"Delete", typed(vk::Delete, 0), scan(83)},
      {"Alt-Y", with(typed('Y', u'y', 'Y'), false, false, true), scan(21)},
      {"Alt-Y without a character", with(typed('Y', 0, 'Y'), false, false, true), scan(21)},
      {"Alt-N", with(typed('N', u'n', 'N'), false, false, true), scan(49)},
      {"Alt-1", with(typed('1', u'1', '1'), false, false, true), scan(120)},
      {"Shift-Tab", with(typed(vk::Tab, u'\t'), true, false, false), scan(15)},
      {"AltGr types its character", with(typed('Q', u'@', 'Q'), false, true, true), "@"},
      {"a code page 437 letter", typed(0xDE, u'\u00e4'), "\x84"},
      {"a character code page 437 lacks", typed(0xDE, u'\u0153'), ""},
      {"Shift alone", with(typed(vk::Shift, 0), true, false, false), ""},
      {"Alt alone", with(typed(vk::Menu, 0), false, false, true), ""},
      {"Caps Lock", typed(vk::Capital, 0), ""},
      {"Alt with a key the PC has no code for", with(typed(0xBA, 0, 0), false, false, true), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(consoleKeyResult(row.press), row.expected);
  }
}

}  // namespace
}  // namespace talvik
