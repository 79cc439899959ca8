// A whole message base in an installation's c/ra/msgbase, as the board
// writes it; a test changes bytes of its files before it writes them.
#pragma once

#include <string>
#include <vector>

#include "demo/board.h"
#include "tests/support/installation_fixture.h"

namespace talvik::test {

class MessageBaseFixture {
 public:
  explicit MessageBaseFixture(const std::vector<demo::BoardMessage>& messages)
      : files(demo::messageBase(messages)) {}

  /// Writes MSGHDR.BBS, MSGIDX.BBS, MSGTOIDX.BBS, MSGINFO.BBS and MSGTXT.BBS.
  void write();
  /// `name` of the base, below the installation's folder.
  static std::string folder(const std::string& name) { return "c/ra/msgbase/" + name; }
  std::string root() { return installation.dir().path(); }

  /// Header record `record`'s 16-bit value at `offset`.
  void putHeaderWord(int record, std::size_t offset, std::uint16_t value);

  Installation installation;
  demo::MessageBaseFiles files;
};

demo::BoardMessage boardMessage(demo::HeaderFields header, std::string text, bool received = false);

}  // namespace talvik::test
