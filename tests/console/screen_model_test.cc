/*
 * Checks where written bytes land on a character screen: which cell and attribute they get, when a
 * line breaks, when rows scroll, and where the position ends. Tests set text and fill attributes
 * and a position, write bytes or items into a model, then read back its rows, cells and position.
 * Where a RecordingSink is attached, it lists the changes the model reports in order, with
 * attributes in decimal, so a7 is 0x07. Two rules run through the cases: a full line leaves the
 * column at W+1 until something more is written, and row H lies below the scrolling view of rows 1
 * to H-1.
 */
#include "services/console/screen_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/recording_sink.h"

namespace talvik {
namespace {

using Calls = std::vector<std::string>;

constexpr int kW = 80;
constexpr int kH = 25;

// Rows read back from the model have the full width, so expected texts need their trailing blanks.
// The resize also cuts: a text longer than `width` would lose its end without a word.
Text padded(std::string_view text, int width = kW) {
  Text row(text);
  row.resize(static_cast<std::size_t>(width), ' ');
  return row;
}

// The alphabet repeats every 26, so a split at the wrong place shows: the character after the
// first 80 is 'c', since 80 % 26 is 2.
Text letters(std::size_t length) {
  Text text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

// Every row gets its own letter in column 1, so a scroll shows as a shift.
void markRows(ScreenModel& model, int first, int last) {
  // Keep `last` at H-1 or above: a character written on row H scrolls the view first and lands on
  // row H-1, which would shift marks already made.
  for (int row = first; row <= last; ++row) {
    model.setPosition(row, 1);
    model.writeChar(static_cast<std::uint8_t>('A' + row - 1));
  }
}

// The sign place holds a blank for zero and positive values and a minus for negative ones, so 12
// takes four characters and -5 takes three.
TEST(ScreenModelForms, NumericFormHasSignDigitsAndOneTrailingBlank) {
  const struct {
    long long value;
    const char* form;
  } cases[] = {{3, " 3 "}, {0, " 0 "}, {12, " 12 "}, {255, " 255 "}, {-32768, "-32768 "}, {-5, "-5 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(numericForm(c.value), c.form);
  }
}

// The low four bits come from the foreground, the next three from the background, and the top bit
// is set from foreground 16 on. For 23 on 4: 23 - 16 = 7, 4 shifted up is 0x40, and 0x80 for the
// blink gives 0xC7.
TEST(ScreenModelForms, AttributeOfMasksBackgroundAndBlinksFromForeground16) {
  const struct {
    int fg, bg, attribute;
  } cases[] = {
      {7, 0, 0x07},  {15, 1, 0x1F}, {14, 15, 0x7E},  // background 15 shows as 7
      {7, 8, 0x07},  {0, 7, 0x70},  {16, 0, 0x80},
      {23, 4, 0xC7}, {31, 7, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fg << " on " << c.bg);
    EXPECT_EQ(attributeOf(c.fg, c.bg), c.attribute);
  }
}

// A line end is due when something is already on the line and used plus length passes the width:
// 11 + 69 = 80 still fits, 11 + 70 = 81 does not. At 0 used no length asks for one, as a line end
// there would only leave an empty row.
TEST(ScreenModelForms, NeedsLineEndBeforeOnlyWhenMidLineAndTooLong) {
  const struct {
    int used;
    std::size_t length;
    bool needed;
  } cases[] = {
      {0, 100, false}, {0, 0, false}, {11, 69, false}, {11, 70, true}, {79, 1, false},
      {79, 2, true},   {80, 0, false}, {80, 1, true},   {8, 72, false}, {8, 73, true},
      // Redirected output is never split, so its count can pass the width.
      {100, 1, true},  {100, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.used << " used, length " << c.length);
    EXPECT_EQ(needsLineEndBefore(c.used, c.length, kW), c.needed);
  }
}

// Label and subject as a header line writes them: two items and a line end.
TEST(ScreenModelLayout, SubjectLineBreaksOnlyWhenTheSubjectDoesNotFit) {
  // The label is 11 characters long, which puts the limit at a subject of 69.
  const Text label = " Subject : ";
  const struct {
    std::size_t subjectLength;
    bool breaksFirst;
  } cases[] = {{68, false}, {69, false}, {70, true}, {71, true}, {72, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subjectLength);
    ScreenModel model(kW, kH);
    const Text subject = letters(c.subjectLength);
    model.writeItem(label);
    model.writeItem(subject);
    model.endLine();
    if (c.breaksFirst) {
      EXPECT_EQ(model.rowText(1), padded(label));
      EXPECT_EQ(model.rowText(2), padded(subject));
      EXPECT_EQ(model.row(), 3);
    } else {
      EXPECT_EQ(model.rowText(1), padded(label + subject));
      // At 69 the line is exactly full and the column is 81, still on row 1. Had the last
      // character already moved the position down, this line end would leave an empty row and end
      // on row 3.
      EXPECT_EQ(model.row(), 2);  // the line end moves one row only
    }
    EXPECT_EQ(model.column(), 1);
  }
}

TEST(ScreenModelLayout, LongItemSplitsAfterColumnW) {
  const Text item = letters(100);
  // An item longer than a line still gets a line end first if the line is begun: 8 + 100 passes
  // 80, so it starts on row 2. With no prefix it starts on row 1. Either way 80 characters fill
  // one row and 20 the next, leaving column 21.
  const struct {
    std::size_t prefixLength;
    int firstItemRow;
  } cases[] = {{0, 1}, {8, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefixLength);
    ScreenModel model(kW, kH);
    model.writeItem(Text(c.prefixLength, '#'));
    model.writeItem(item);
    if (c.prefixLength > 0) {
      EXPECT_EQ(model.rowText(1), padded(Text(c.prefixLength, '#')));
    }
    EXPECT_EQ(model.rowText(c.firstItemRow), item.substr(0, 80));
    EXPECT_EQ(model.rowText(c.firstItemRow + 1), padded(item.substr(80)));
    EXPECT_EQ(model.row(), c.firstItemRow + 1);
    EXPECT_EQ(model.column(), 21);
  }
}

TEST(ScreenModelLayout, EmptyItemChangesNothingEvenOnAFullLine) {
  RecordingSink sink;
  ScreenModel model(kW, kH, &sink);
  model.writeItem(letters(80));
  sink.calls.clear();
  model.writeItem("");
  EXPECT_EQ(model.row(), 1);
  // Column 81 means 80 used, and 80 + 0 does not pass the width, so no line end is due. The full
  // line stays pending.
  EXPECT_EQ(model.column(), kW + 1);
  EXPECT_TRUE(sink.calls.empty());
}

// The first line end after "abc" only finishes row 1. A second one at column 1 is what leaves row
// 2 empty; in the other model there is just one, so "x" follows directly.
TEST(ScreenModelLayout, EmptyLineLeavesAnEmptyRowOnlyAtColumnOne) {
  ScreenModel atStart(kW, kH);
  atStart.writeItem("abc");
  atStart.endLine();
  atStart.writeItem("");
  atStart.endLine();
  atStart.writeItem("x");
  EXPECT_EQ(atStart.rowText(2), padded(""));
  EXPECT_EQ(atStart.rowText(3), padded("x"));

  ScreenModel midLine(kW, kH);
  midLine.writeItem("abc");
  midLine.writeItem("");
  midLine.endLine();
  midLine.writeItem("x");
  EXPECT_EQ(midLine.rowText(2), padded("x"));
}

TEST(ScreenModelLayout, SummaryNumberStandsBetweenTwoBlanksEachSide) {
  ScreenModel model(kW, kH);
  model.writeItem(" Undeleted ");
  model.writeItem(numericForm(3));
  model.writeItem(" File(s)");
  model.endLine();
  model.writeItem(" Message area #");
  model.writeItem(numericForm(12));
  EXPECT_EQ(model.rowText(1), padded(" Undeleted  3  File(s)"));
  EXPECT_EQ(model.rowText(2), padded(" Message area # 12 "));
  // The label takes 15 characters and " 12 " four more, so 19 are used and the next goes to column
  // 20.
  EXPECT_EQ(model.column(), 20);
}

TEST(ScreenModelLayout, LowControlLikeBytesShowAsGlyphs) {
  RecordingSink sink;
  ScreenModel model(kW, kH, &sink);
  // The length is given because the first byte is 0, which would otherwise end the text at once.
  const Text bytes("\x00\x08\x0e\x1b\x7f\xff", 6);
  model.writeItem(bytes);
  EXPECT_EQ(model.rowText(1), padded(bytes));
  EXPECT_EQ(model.column(), 7);
  EXPECT_EQ(sink.calls[1], "put 1,2 8 a7");
}

TEST(ScreenModelControls, PositionBytesFollowTheTable) {
  // Line ends scroll on the view's bottom row and on row H, and both finish on row 24. The arrow
  // bytes never scroll: right at column 80 goes on to the next row only above the view's bottom,
  // left at column 1 goes back to column 80 of the row above, and on row H neither leaves the row.
  const struct {
    const char* what;
    int row, column;
    std::uint8_t byte;
    int endRow, endColumn;
    Calls calls;
  } cases[] = {
      {"bell", 3, 5, 7, 3, 5, {"bell"}},
      {"LF", 3, 5, 10, 4, 1, {}},
      {"CR", 3, 5, 13, 4, 1, {}},
      {"LF on full line", 3, 81, 10, 4, 1, {}},
      {"LF at view bottom", 24, 5, 10, 24, 1, {"scroll a7"}},
      {"CR on row H", 25, 5, 13, 24, 1, {"scroll a7"}},
      {"home", 20, 40, 11, 1, 1, {}},
      {"home from row H", 25, 81, 11, 1, 1, {}},
      {"right", 3, 5, 28, 3, 6, {}},
      {"right at W", 3, 80, 28, 4, 1, {}},
      {"right on full line", 3, 81, 28, 4, 1, {}},
      {"right at W above view bottom", 23, 80, 28, 24, 1, {}},
      {"right at W on view bottom", 24, 80, 28, 24, 80, {}},
      {"right on full view bottom", 24, 81, 28, 24, 80, {}},
      {"right on row H", 25, 5, 28, 25, 6, {}},
      {"right at W on row H", 25, 80, 28, 25, 80, {}},
      {"left", 3, 5, 29, 3, 4, {}},
      {"left at 1", 3, 1, 29, 2, 80, {}},
      {"left at 1 on row 2", 2, 1, 29, 1, 80, {}},
      {"left at 1 on row 1", 1, 1, 29, 1, 1, {}},
      {"left on full line", 3, 81, 29, 3, 80, {}},
      {"left at 1 on row H", 25, 1, 29, 25, 1, {}},
      {"left on row H", 25, 5, 29, 25, 4, {}},
      {"up", 3, 5, 30, 2, 5, {}},
      {"up on row 1", 1, 5, 30, 1, 5, {}},
      {"up keeps full line", 24, 81, 30, 23, 81, {}},
      {"up on row H", 25, 5, 30, 25, 5, {}},
      {"down", 3, 5, 31, 4, 5, {}},
      {"down to view bottom", 23, 5, 31, 24, 5, {}},
      {"down on view bottom", 24, 5, 31, 24, 5, {}},
      {"down on row H", 25, 5, 31, 25, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    ScreenModel model(kW, kH, &sink);
    // Column 81 is a valid place to start and stands for a full line. Setting the position reports
    // nothing to the sink, so the calls compared below are those of the one byte.
    model.setPosition(c.row, c.column);
    model.writeChar(c.byte);
    EXPECT_EQ(model.row(), c.endRow);
    EXPECT_EQ(model.column(), c.endColumn);
    EXPECT_EQ(sink.calls, c.calls);
  }
}

TEST(ScreenModelControls, TabGoesOnToTheNextStopAcrossALineEnd) {
  // 132 columns: the stop after column 130 lies past the line, so the blanks
  // go on at the start of the next row up to column 9.
  ScreenModel wide(132, 25);
  // Stops are at columns 1, 9, 17 and so on, so 129 is behind and 137 is past the edge. Three
  // blanks fill columns 130 to 132 and eight more lead to column 9 below.
  wide.setPosition(1, 130);
  wide.writeChar(9);
  EXPECT_EQ(wide.row(), 2);
  EXPECT_EQ(wide.column(), 9);
  // Narrower than one tab stop: no stop is ever reached, the line's end ends it.
  ScreenModel narrow(5, 4);
  narrow.setPosition(1, 2);
  narrow.writeChar(9);
  EXPECT_EQ(narrow.row(), 1);
  // Four blanks fill columns 2 to 5. Going on would lead from column 6 to column 2 of the next
  // row, round after round without meeting a stop, so the tab has to end at the full line.
  EXPECT_EQ(narrow.column(), 6);
}

// A tab writes at least one blank, even when it starts on a stop: from 9 it goes to 17. From
// column 80 a single blank reaches 81, which is itself a stop, so the line stays full and does not
// wrap.
TEST(ScreenModelControls, TabWritesBlanksToTheNextStop) {
  const struct {
    const char* what;
    int row, column;
    int endRow, endColumn;
    std::size_t blanks, scrolls;
  } cases[] = {
      {"from 1", 1, 1, 1, 9, 8, 0},
      {"from 8", 1, 8, 1, 9, 1, 0},
      {"on a stop", 1, 9, 1, 17, 8, 0},
      {"from W", 1, 80, 1, 81, 1, 0},
      {"on full line", 1, 81, 2, 9, 8, 0},
      {"on full view bottom", 24, 81, 24, 9, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    ScreenModel model(kW, kH, &sink);
    model.setAttributes(0x1E, 0x07);
    model.setPosition(c.row, c.column);
    model.writeChar(9);
    EXPECT_EQ(model.row(), c.endRow);
    EXPECT_EQ(model.column(), c.endColumn);
    std::size_t puts = 0;
    std::size_t scrolls = 0;
    for (const auto& call : sink.calls) {
      if (call.starts_with("put ")) {
        ++puts;
        // 30 is 0x1E, the text attribute: a tab's blanks are written like characters, while rows
        // blanked by a scroll take the fill.
        EXPECT_TRUE(call.ends_with(" 32 a30")) << call;
      } else if (call.starts_with("scroll")) {
        ++scrolls;
      }
    }
    EXPECT_EQ(puts, c.blanks);
    EXPECT_EQ(scrolls, c.scrolls);
    EXPECT_EQ(model.cellAttribute(c.endRow, c.endColumn - 1), 0x1E);
  }
}

// A screen cleared in fill 17h and every row of the view marked; then, in
// fill 20h, a form feed or a line end on the view's bottom row: either
// changes the view only, never row H.
TEST(ScreenModelControls, FormFeedAndLineEndOnTheViewBottomLeaveRowHAlone) {
  struct Cell {
    int row, column;
    std::uint8_t attribute;
  };
  const struct {
    const char* what;
    std::uint8_t attribute;  // of the text
    int row, column;
    std::function<void(ScreenModel&)> control;
    Calls calls;
    int endRow, endColumn;
    std::vector<std::pair<int, std::string>> rows;  // texts afterwards
    std::vector<Cell> cells;                        // attributes afterwards
  } cases[] = {
      {"form feed blanks the view",
       0x07, 10, 30, [](ScreenModel& m) { m.writeChar(12); },
       {"clear 1-24 a32"}, 1, 1,
       {{1, ""}},
       {{1, 1, 0x20}, {24, 80, 0x20}, {25, 1, 0x17}}},
      {"line end on the view bottom scrolls rows 1 to H-1",
       0x4E, 24, 2, [](ScreenModel& m) { m.endLine(); },
       {"scroll a32"}, 24, 1,
       {{1, "B"}, {23, "X"}, {24, ""}},
       // Moved cells keep their attribute.
       {{23, 1, 0x07}, {24, 1, 0x20}, {25, 1, 0x17}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    ScreenModel model(kW, kH, &sink);
    model.setAttributes(0x07, 0x17);
    model.clear();
    markRows(model, 1, 24);
    // Three attributes tell the origins of a cell apart: 0x17 is left from the clear, 0x07 belongs
    // to the marks, and 0x20 can only come from the control under test. The text attribute 0x4E of
    // the second case must not turn up, as a line end blanks in the fill.
    model.setAttributes(c.attribute, 0x20);
    sink.calls.clear();
    model.setPosition(c.row, c.column);
    c.control(model);
    EXPECT_EQ(sink.calls, c.calls);
    EXPECT_EQ(model.row(), c.endRow);
    EXPECT_EQ(model.column(), c.endColumn);
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(model.rowText(row), padded(text)) << "row " << row;
    }
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(model.cellAttribute(cell.row, cell.column), cell.attribute)
          << "cell " << cell.row << "," << cell.column;
    }
  }
}

TEST(ScreenModelScroll, FullViewBottomScrollsOnceThenPuts) {
  RecordingSink sink;
  ScreenModel model(kW, kH, &sink);
  model.setPosition(24, 1);
  model.writeItem(letters(80));
  // Filling the last column of the view's bottom row does not scroll yet. Only the next character
  // does, so a text that fits exactly does not push the top row out.
  EXPECT_EQ(model.row(), 24);
  EXPECT_EQ(model.column(), 81);
  sink.calls.clear();
  model.writeChar('z');
  EXPECT_EQ(sink.calls, (Calls{"scroll a7", "put 24,1 122 a7"}));
  EXPECT_EQ(model.rowText(23), letters(80));
  EXPECT_EQ(model.rowText(24), padded("z"));
}

// Scrolls past the view's height bring each row up in turn and blank the
// bottom one, row H untouched; a form feed then starts the view afresh.
TEST(ScreenModelScroll, ScrollsBringEachRowUpInTurn) {
  for (int height : {2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << "height " << height);
    const int view = height - 1;
    ScreenModel model(3, height);
    model.setAttributes(0x07, 0x17);
    model.clear();
    model.setAttributes(0x1E, 0x20);
    markRows(model, 1, view);
    // The marks are gone after `view` scrolls; the loop goes on past twice that, so that blank
    // rows are moved up as well. For height 7 that is 13 scrolls of a view of 6.
    for (int scrolls = 1; scrolls <= 2 * view + 1; ++scrolls) {
      model.setPosition(view, 1);
      model.endLine();
      for (int row = 1; row <= view; ++row) {
        // After two scrolls at height 7, row 1 shows the mark of row 3, 'C', while row 5 would
        // come from row 7, past the view, and is blank in the fill 0x20.
        const int from = row + scrolls;
        const Text mark(1, static_cast<char>('A' + from - 1));
        EXPECT_EQ(model.rowText(row), padded(from <= view ? mark : "", 3)) << row;
        EXPECT_EQ(model.cellAttribute(row, 1), from <= view ? 0x1E : 0x20);
      }
      EXPECT_EQ(model.rowText(height), padded("", 3));
      EXPECT_EQ(model.cellAttribute(height, 3), 0x17);
    }
    model.writeChar(12);
    model.writeItem("xy");
    model.endLine();
    model.writeItem("z");
    for (int row = 1; row <= height; ++row) {
      Text expected;
      // With height 2 the view is a single row: the line end after "xy" scrolls it away, and "z"
      // stands on row 1.
      if (view >= 2 && row == 1) expected = "xy";
      if (row == std::min(2, view)) expected = "z";
      EXPECT_EQ(model.rowText(row), padded(expected, 3)) << row;
    }
  }
}

// One cell a row, as a narrow screen has: each character fills its row and
// the next one scrolls the view, each cell in its own attribute.
TEST(ScreenModelScroll, OneColumnScreenScrollsInTheFillAttribute) {
  ScreenModel model(1, 3);
  model.setAttributes(0x07, 0x17);
  model.clear();
  model.setAttributes(0x1E, 0x20);
  // In a view of two rows, 'c' needs the first scroll, which leaves "b" above "c". The line end
  // then scrolls again, so "c" is on row 1 and row 2 is blank.
  model.writeItem("abc");
  model.endLine();
  EXPECT_EQ(model.rowText(1), "c");
  EXPECT_EQ(model.cellAttribute(1, 1), 0x1E);
  EXPECT_EQ(model.rowText(2), " ");
  EXPECT_EQ(model.cellAttribute(2, 1), 0x20);
  EXPECT_EQ(model.rowText(3), " ");
  EXPECT_EQ(model.cellAttribute(3, 1), 0x17);
}

TEST(ScreenModelScroll, WritingOnRowHEntersTheViewFirst) {
  RecordingSink sink;
  ScreenModel model(kW, kH, &sink);
  model.setAttributes(0x07, 0x17);
  model.clear();
  model.writeItem("top");
  model.setAttributes(0x07, 0x07);
  model.setPosition(25, 5);
  sink.calls.clear();
  model.writeChar('x');
  // The scroll makes room on row 24 and the column is kept, so the character goes to 24,5. "top"
  // is lost from row 1 by it, and row 25 keeps the attribute of the clear.
  EXPECT_EQ(sink.calls, (Calls{"scroll a7", "put 24,5 120 a7"}));
  EXPECT_EQ(model.row(), 24);
  EXPECT_EQ(model.column(), 6);
  EXPECT_EQ(model.rowText(1), padded(""));
  EXPECT_EQ(model.rowText(25), padded(""));
  EXPECT_EQ(model.cellAttribute(25, 5), 0x17);
}

TEST(ScreenModelClear, ClearBlanksEveryRowInTheFillAttribute) {
  RecordingSink sink;
  ScreenModel model(kW, kH, &sink);
  model.setAttributes(0x1F, 0x30);
  model.writeItem("text");
  model.setPosition(25, 81);
  sink.calls.clear();
  model.clear();
  // Unlike a form feed, which stops at row 24, this covers row H too. It also takes the fill, 0x30
  // or 48, and not the text attribute.
  EXPECT_EQ(sink.calls, Calls{"clear 1-25 a48"});
  EXPECT_EQ(model.row(), 1);
  EXPECT_EQ(model.column(), 1);
  EXPECT_EQ(model.rowText(1), padded(""));
  for (int row : {1, 24, 25}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(model.cellAttribute(row, 1), 0x30);
    EXPECT_EQ(model.cellAttribute(row, 80), 0x30);
  }
}

TEST(ScreenModelPosition, SetPositionClampsToTheScreen) {
  // Row and column are limited separately, so a bad row leaves a good column as it was. The column
  // may go up to 81, the full line, and 12,81 therefore passes unchanged.
  ScreenModel model(kW, kH);
  const struct {
    int row, column, endRow, endColumn;
  } cases[] = {{0, 0, 1, 1}, {26, 82, 25, 81}, {-4, 40, 1, 40}, {12, 81, 12, 81}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
    model.setPosition(c.row, c.column);
    EXPECT_EQ(model.row(), c.endRow);
    EXPECT_EQ(model.column(), c.endColumn);
  }
}

// Small and odd sizes, where a tab stop can lie beyond the line's end and
// the view is a single row.
TEST(ScreenModelPosition, AnyBytesKeepThePositionOnScreen) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(437);
  for (int width : {1, 2, 7, 9, 80}) {
    for (int height : {2, 3, 25}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      RecordingSink sink;
      ScreenModel model(width, height, &sink);
      // The start is the far corner, on row H with its line full, so that the first byte already
      // has to deal with both limits.
      model.setPosition(height, width + 1);
      for (int i = 0; i < 4000; ++i) {
        const auto byte = static_cast<std::uint8_t>(random() % 40);
        // Values 32 to 39 all become 'a', so about one byte in five is a printable character and
        // the rest lie in the control range.
        model.writeChar(byte < 32 ? byte : static_cast<std::uint8_t>('a'));
        ASSERT_GE(model.row(), 1);
        ASSERT_LE(model.row(), height);
        ASSERT_GE(model.column(), 1);
        ASSERT_LE(model.column(), width + 1);
      }
      for (int column = 1; column <= width; ++column) {
        EXPECT_EQ(model.cellByte(height, column), ' ');  // writing never reaches row H
      }
    }
  }
}

// An item's printable bytes go in as runs: the screen, the position and
// every change told, in order, are those of its bytes written one by one,
// from any position, across line ends and scrolls.
TEST(ScreenModelLayout, ItemIsItsBytesOneByOne) {
  std::mt19937 random(187);
  for (int width : {1, 3, 8, 80}) {
    for (int height : {2, 4, 25}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      RecordingSink byItem;
      RecordingSink byByte;
      ScreenModel items(width, height, &byItem);
      ScreenModel bytes(width, height, &byByte);
      for (int i = 0; i < 300; ++i) {
        Text item;
        const std::size_t length = random() % 40;
        for (std::size_t n = 0; n < length; ++n) {
          // A quarter of the bytes are drawn from 0 to 33 to bring in many line ends, tabs and
          // moves, which cut the printable runs short at varied places.
          item.push_back(static_cast<char>(random() % 4 == 0 ? random() % 34 : random() % 256));
        }
        const int row = 1 + static_cast<int>(random() % height);
        // The range includes width + 1, so items also start on full lines.
        const int column = 1 + static_cast<int>(random() % (width + 1));
        const auto text = static_cast<std::uint8_t>(random() % 256);
        const auto fill = static_cast<std::uint8_t>(random() % 256);
        items.setAttributes(text, fill);
        bytes.setAttributes(text, fill);
        items.setPosition(row, column);
        bytes.setPosition(row, column);
        items.writeItem(item);
        // The line end before an item that does not fit belongs to the item, not to its bytes, so
        // it is made by hand here. At width 8 and column 6, five are used and an item of five
        // would reach 10, so it breaks first.
        if (needsLineEndBefore(column - 1, item.size(), width)) bytes.endLine();
        for (char c : item) bytes.writeChar(static_cast<std::uint8_t>(c));
        ASSERT_EQ(items.row(), bytes.row());
        ASSERT_EQ(items.column(), bytes.column());
      }
      // Equal cells alone would not show a change reported twice or out of order; comparing the
      // whole lists does.
      EXPECT_EQ(byItem.calls, byByte.calls);
      for (int row = 1; row <= height; ++row) {
        for (int column = 1; column <= width; ++column) {
          EXPECT_EQ(items.cellByte(row, column), bytes.cellByte(row, column));
          EXPECT_EQ(items.cellAttribute(row, column), bytes.cellAttribute(row, column));
        }
      }
    }
  }
}

}  // namespace
}  // namespace talvik
