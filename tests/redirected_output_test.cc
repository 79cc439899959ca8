// Console text as plain bytes when standard output is not a terminal.
#include <gtest/gtest.h>

#include "services/redirected_output.h"

namespace talvik {
namespace {

TEST(RedirectedOutput, LineEndsAreCrLfAndItemsAreNeverSplit) {
  RedirectedOutput out(80);
  std::string bytes;
  out.writeItem(" Subject : ", bytes);
  out.writeItem(std::string(70, 's'), bytes);  // does not fit: line end first
  out.endLine(bytes);
  out.writeItem(std::string(100, 'x'), bytes);  // at the start of a line: whole
  out.endLine(bytes);
  EXPECT_EQ(bytes, " Subject : \r\n" + std::string(70, 's') + "\r\n" + std::string(100, 'x') + "\r\n");
}

TEST(RedirectedOutput, LineFeedAndCarriageReturnInsideTextBecomeCrLf) {
  RedirectedOutput out(80);
  std::string bytes;
  out.writeItem("a\nb\rc\x0c\x07", bytes);
  EXPECT_EQ(bytes, "a\r\nb\r\nc\x0c\x07");
  EXPECT_EQ(out.used(), 3);
}

TEST(RedirectedOutput, CountsFromTheLastLineEnd) {
  RedirectedOutput out(10);
  std::string bytes;
  out.writeItem("12345", bytes);
  out.writeItem("6789", bytes);   // 5 used, 4 fit in 10
  out.writeItem("ab", bytes);     // 9 used: does not fit
  out.writeItem("", bytes);       // the empty item never breaks
  EXPECT_EQ(bytes, "123456789\r\nab");
  std::string tabbed;
  RedirectedOutput tabs(10);
  tabs.writeItem("\t", tabbed);
  EXPECT_EQ(tabs.used(), 8);
}

}  // namespace
}  // namespace talvik
