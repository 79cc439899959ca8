// The RA value and the normalised base directory.
#include <gtest/gtest.h>

#include "tool/message_base.h"

namespace talvik {
namespace {

// A later entry replaces an earlier one even when its value is empty, so "RA=C:\RA" followed by
// "RA=" gives "". The name must match whole, in either case: a leading blank or an extra letter
// rules the entry out. Upper-casing leaves the byte 0xE4 as it is.
TEST(RaValue, LastEntryNamedExactlyRaWinsUpperCased) {
  struct Case {
    std::vector<std::string> environment;
    const char* expected;
  };
  const Case cases[] = {
      {{"ra=c:\\ra"}, "C:\\RA"},
      {{"RA=C:\\ONE", "PATH=/bin", "Ra=d:\\two"}, "D:\\TWO"},
      {{"RAX=C:\\RA", " RA=C:\\RA", "XRA=C:\\RA"}, ""},
      {{"RA="}, ""},
      {{"RA=C:\\RA", "RA="}, ""},
      {{"RA=c:\\r\xe4"}, "C:\\R\xe4"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(raValueFrom(c.environment), c.expected);
  }
}

// A field without a drive takes the first two characters of the RA value: "MSGBASE" with "D:\BBS"
// becomes "D:\MSGBASE\". An RA value of just "C" supplies only that one. Separators already
// present are not doubled.
TEST(BaseDirectory, IsNormalisedToEndInBackslashWithDrive) {
  struct Case {
    const char* field;
    const char* ra;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\RA\\MSGBASE\\", "C:\\RA", "C:\\RA\\MSGBASE\\"},
      {"C:\\RA\\MSGBASE", "C:\\RA", "C:\\RA\\MSGBASE\\"},
      {"MSGBASE", "D:\\BBS", "D:\\MSGBASE\\"},
      {"\\MSGS", "C:\\RA", "C:\\MSGS\\"},
      {"E:", "C:\\RA", "E:\\"},
      {"", "C:\\RA", "C:\\"},
      {"c:\\Ra\\MsgBase", "C:\\RA", "c:\\Ra\\MsgBase\\"},
      {"msgs\\", "C", "C\\msgs\\"},
      {"\\", "C:\\RA", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(normaliseBaseDirectory(c.field, c.ra), c.expected);
  }
}

}  // namespace
}  // namespace talvik
