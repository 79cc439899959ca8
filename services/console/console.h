// The tool's screen and keyboard. Text is written under one fixed
// line-breaking rule into a model of the PC text screen, which the terminal
// backend shows; with standard output redirected, text becomes plain bytes
// with CR LF line ends, and on a terminal that cannot place the cursor the
// same lines made of glyphs. Output is kept until the tool waits for a key,
// runs a command or ends, and then goes out in one write. After a continue
// or a resize the screen is drawn again whole from the model at the next
// wait. Keys are polled without waiting.
#pragma once

#include <cstdint>
#include <vector>

#include "core/here.h"
#include "services/console/screen_model.h"
#include "core/text.h"

namespace talvik {

/// Takes the console as found: size, print position, the two modes; hides
/// the cursor. Called once before the logic starts.
void openConsole();
/// Foreground 0-31 and background 0-15; anything else is error 5.
void setColours(std::int16_t foreground, std::int16_t background,
                const Here& where = Here::current());
void clearScreen();
void writeText(const Text& text);
/// The numeric print form of `value` as one item.
void writeNumber(long long value);
void endLine();
void writeLine(const Text& text);
/// The oldest waiting key: empty, one character, or 0 and a scan code.
/// With redirected input, one byte (waiting for it); at its end the run ends.
Text pollKey();
/// Blocks until a key may be waiting (or a partial sequence times out, or a
/// continue or resize wants the screen drawn again), so that a poll loop
/// does not spin. Returns at once with redirected input.
void awaitKey();
/// Before a command: the cursor shown, in its normal shape, at the print
/// position, and the terminal in the modes it had when the run started.
void showCursor();
/// After a command: the main screen, normal cursor-key and keypad modes, the
/// print position where the cursor then stands, the cursor hidden and the
/// tool's terminal modes back.
void adoptCursor();
/// The print position lies on row H, below the text view (after a command).
bool printPositionBelowView();
/// At the end of the run: the cursor at the print position, visible, and
/// every terminal mode as found. Safe to call twice.
void closeConsole();

// For tests and fuzz targets: the tool's own screens run in process.
/// In place of openConsole (and of any console open before): a console of
/// the model alone, `width` x `height`, with its changes told to `sink`
/// (none: nullptr) and `keys` as the keys typed, in order; once they are
/// used up, the next poll ends the run as the end of redirected input does.
/// No terminal, descriptor or signal is touched.
void openModelConsole(int width, int height, ScreenSink* sink = nullptr,
                      std::vector<Text> keys = {});
/// The screen as the console open has built it; a test may place its print
/// position as a terminal would.
ScreenModel& consoleModel();

// For the end of the run.
/// Ahead of a failure report written straight to stdout: what the console
/// has built goes out first (no operation is ever left half done), then
/// the console stops keeping track of the terminal's pen and cursor.
void abandonConsoleOutput();
/// The print position no longer follows the screen (text was written around
/// the console); closeConsole leaves the cursor where it stands.
void consolePositionLost();
/// Discards type-ahead and waits for one key of any kind, without echo.
void waitAnyKey();
/// Async-signal-safe: puts the terminal back as found.
void restoreConsoleFromSignal() noexcept;
/// Async-signal-safe: the tool's terminal modes back after a stop; the
/// screen is drawn again whole at the console's next wait.
void resumeConsoleFromSignal() noexcept;
/// Async-signal-safe: the window changed size; the part of the screen that
/// fits it is drawn again, alone, at the console's next wait.
void resizeConsoleFromSignal() noexcept;

}  // namespace talvik
