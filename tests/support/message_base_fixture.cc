/*
 * Holds a message base in memory as `files` and puts it on disk only when write() is called.
 * Changes to `files`, putHeaderWord's included, therefore have to come before write() to reach the
 * tool.
 */
#include "tests/support/message_base_fixture.h"

#include <utility>

#include "message_header.h"

namespace talvik::test {

void MessageBaseFixture::write() {
  installation.writeHeaderBytes(files.headers);
  const std::pair<const char*, const std::string*> named[] = {{"MSGIDX.BBS", &files.index},
                                                              {"MSGTOIDX.BBS", &files.toIndex},
                                                              {"MSGINFO.BBS", &files.info},
                                                              {"MSGTXT.BBS", &files.text}};
  for (const auto& [name, bytes] : named) installation.dir().write(folder(name), *bytes);
}

void MessageBaseFixture::putHeaderWord(int record, std::size_t offset, std::uint16_t value) {
  // Records count from 1 here: record 3 starts at 2 * kHeaderSize. Record 0 would wrap round to a
  // huge offset.
  demo::putWord(files.headers, static_cast<std::size_t>(record - 1) * kHeaderSize + offset, value);
}

demo::BoardMessage boardMessage(demo::HeaderFields header, std::string text, bool received) {
  return {std::move(header), std::move(text), received};
}

}  // namespace talvik::test
