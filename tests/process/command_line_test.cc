// The command-line text the tool was started with.
#include <gtest/gtest.h>

#include "services/process/command.h"

namespace talvik {
namespace {

// Sets argument lists with setCommandLine and checks the text commandTail builds: one blank
// between arguments, leading blanks dropped, ASCII letters raised, the rest cut at a carriage
// return.
TEST(CommandTail, JoinsSkipsLeadingBlanksAndUpperCases) {
  struct Case {
    std::vector<const char*> args;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"   "}, ""},
      {{"  abc "}, "ABC "},
      {{"\t"}, "\t"},
      {{"x"}, "X"},
      {{"a", "b"}, "A B"},
      {{"", "z"}, "Z"},
      {{"\xe4\xff"}, "\xe4\xff"},
      {{"ab\rcd"}, "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The program's name takes the first place, as in main; no expected text contains it.
    std::vector<const char*> argv = {"talvik"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    setCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(commandTail(), c.expected);
    EXPECT_EQ(commandTail(), c.expected);  // reading it changes nothing
  }
}

}  // namespace
}  // namespace talvik
