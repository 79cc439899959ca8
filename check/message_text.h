// A deleted message's text in MSGTXT.BBS: the first lines a reader would
// see, whether it can come back whole, and whether undeleting it may send
// it out again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host_file.h"
#include "report.h"
#include "core/text.h"
#include "message_header.h"

namespace talvik::check {

/// The blocks of MSGTXT.BBS that live messages' texts take.
class LiveBlocks {
 public:
  /// Takes the blocks of `header`, a header that is not deleted.
  void add(const MessageHeader& header);
  /// Whether any block from `start` on, `count` of them, is taken.
  bool anyTaken(std::uint32_t start, std::uint32_t count) const;

 private:
  // A text starts at a 16-bit block and runs for up to 65,535 blocks.
  std::vector<bool> taken_ = std::vector<bool>(0x10000 + 0xFFFF, false);
};

/// One line as a reader sees it, cut at the width of a reader's screen.
struct ReaderLine {
  static constexpr std::size_t kWidth = 79;
  Text text;
  bool cut = false;  ///< it goes on beyond kWidth characters
};

/// Message text made into the lines a reader sees: CR (0Dh) ends a line;
/// LF (0Ah) and the soft CR (8Dh) are an editor's and are left out; a line
/// that begins with byte 01h is a control line and is hidden.
class ReaderLines {
 public:
  explicit ReaderLines(std::size_t wanted) : wanted_(wanted) {}
  void take(std::string_view bytes);
  /// The text has ended: a last line without its CR counts too.
  void end();
  bool full() const { return lines_.size() >= wanted_; }
  const std::vector<ReaderLine>& lines() const { return lines_; }

 private:
  void endLine();
  std::size_t wanted_;
  std::vector<ReaderLine> lines_;
  ReaderLine line_;
  bool atStart_ = true;
  bool control_ = false;
};

/// MSGTXT.BBS, when it is there and can be read; a read that fails is
/// said once, and no more text is read after it.
class TextFile {
 public:
  explicit TextFile(const ReadOnlyFile* file, Report& report);
  bool readable() const { return file_ != nullptr; }
  /// The whole blocks it holds.
  std::uint32_t blocks() const { return blocks_; }
  /// The first lines of the text in blocks `start` on (`count` of them,
  /// as far as the file goes).
  std::vector<ReaderLine> firstLines(std::uint32_t start, std::uint32_t count,
                                     std::size_t wanted);

 private:
  const ReadOnlyFile* file_;
  Report& report_;
  std::uint32_t blocks_ = 0;
};

/// Shows the deleted header of record `record`: its message line (with
/// `broken` and why where it cannot come back whole), a warning where it
/// may be sent out again, and the first lines of its text.
void describeDeletedMessage(std::int64_t record, const MessageHeader& header, TextFile& text,
                            const LiveBlocks& live, Report& report);

}  // namespace talvik::check
