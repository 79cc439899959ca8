/*
 * Shows what a deleted message says and whether undeleting it would give a sound message. The
 * header gives a first block and a block count; these are checked against the size of the text
 * file and against the blocks that live messages use. LiveBlocks must therefore hold every live
 * header before the first deleted message is described. TextFile reads the blocks and feeds their
 * bytes to ReaderLines, which keeps the first lines a reader would see. After a failed read
 * TextFile drops its file, so later messages are still described but without text.
 */
#include "message_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "base_files.h"
#include "names.h"
#include "layout.h"

namespace talvik::check {
namespace {

constexpr std::size_t kBlockSize = base_layout::kTextBlock;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kSoftCr = 0x8D;
constexpr std::uint8_t kControlLine = 0x01;
constexpr std::size_t kShownLines = 3;
// What is read of one text for its first lines: enough for any usual
// run of control lines before the text, bounded for a text that claims
// thousands of blocks.
constexpr std::uint32_t kPreviewBlocks = 64;
using base_layout::kAreas;
// Attribute bits: netmail not yet sent, echomail not yet moved out.
constexpr std::uint8_t kUnsentNetmail = 1u << 1;
constexpr std::uint8_t kUnmovedEchomail = 1u << 5;

// Blocks count from 0. The 32-bit fields keep start + count from wrapping when both words are
// large: 65535 + 65535 is 131070.
struct TextPlace {
  std::uint32_t start;
  std::uint32_t count;
};

TextPlace textPlaceOf(const MessageHeader& header) {
  return {wordAt(header.bytes.data() + header_offset::TextStart),
          wordAt(header.bytes.data() + header_offset::TextBlocks)};
}

std::string blocksText(TextPlace place) {
  // Must come first: the last block is start + count - 1, which for 0 and 0 would wrap round.
  // Start 12 with count 3 gives "blocks 12 to 14".
  if (place.count == 0) return "no block";
  if (place.count == 1) return "block " + std::to_string(place.start);
  return "blocks " + std::to_string(place.start) + " to " +
         std::to_string(place.start + place.count - 1);
}

// Gathers all the reasons, not just the first; an empty list means none was found. The end of the
// file is tested only while the text can be read. Start 98 with count 3 needs 101 blocks, so a
// file of 100 is too short.
std::vector<std::string> brokenBecause(const MessageHeader& header, TextPlace place,
                                       const TextFile& text, const LiveBlocks& live) {
  std::vector<std::string> why;
  if (place.count == 0) {
    why.push_back("it has no text block");
  } else if (text.readable() && place.start + place.count > text.blocks()) {
    why.push_back("its blocks lie past the end of MSGTXT.BBS, which holds " +
                  std::to_string(text.blocks()) + (text.blocks() == 1 ? " block" : " blocks"));
  }
  if (place.count > 0 && live.anyTaken(place.start, place.count)) {
    why.push_back("its blocks are shared with a live message's text");
  }
  const int area = header.bytes[header_offset::Area];
  if (area < 1 || area > kAreas) why.push_back("its area is outside 1 to 200");
  return why;
}

// Both bits may be set, which gives "unsent netmail and as unmoved echomail" in a single caution.
void warnIfSentAgain(std::int64_t record, const MessageHeader& header, Report& report) {
  const std::uint8_t attribute = header.bytes[header_offset::Attribute];
  std::vector<std::string> marks;
  if ((attribute & kUnsentNetmail) != 0) marks.push_back("unsent netmail");
  if ((attribute & kUnmovedEchomail) != 0) marks.push_back("unmoved echomail");
  if (marks.empty()) return;
  const std::string as = marks.size() == 1 ? marks[0] : marks[0] + " and as " + marks[1];
  report.caution("record " + std::to_string(record) + " is marked as " + as +
                 ": undeleting it may send it out again");
}

}  // namespace

void LiveBlocks::add(const MessageHeader& header) {
  const TextPlace place = textPlaceOf(header);
  // Neither this nor anyTaken() checks the range, so taken_ must reach past the highest start plus
  // count a header can hold.
  std::fill_n(taken_.begin() + place.start, place.count, true);
}

bool LiveBlocks::anyTaken(std::uint32_t start, std::uint32_t count) const {
  const auto from = taken_.begin() + start;
  // The range ends before from + count, so a count of 0 finds nothing.
  return std::find(from, from + count, true) != from + count;
}

// The state of the current line lives in the members, so a line may run on from one block into the
// next call.
void ReaderLines::take(std::string_view bytes) {
  for (const char c : bytes) {
    if (full()) return;
    const auto byte = static_cast<std::uint8_t>(c);
    // Skipped before atStart_ is touched. The line feed after a carriage return thus neither opens
    // a line nor hides a control byte that follows it.
    if (byte == kLf || byte == kSoftCr) continue;
    if (byte == kCr) {
      endLine();
      continue;
    }
    // Only the first byte of a line decides. A 01h further on is kept as text, while a control
    // line is swallowed up to its carriage return.
    if (atStart_) control_ = byte == kControlLine;
    atStart_ = false;
    if (control_) continue;
    if (line_.text.size() < ReaderLine::kWidth) {
      line_.text += c;
    } else {
      // The rest of a long line is dropped, not wrapped, and the flag lets the report say so.
      line_.cut = true;
    }
  }
}

void ReaderLines::end() {
  // Keeps a last line that has no carriage return. After one, atStart_ is set and no empty line is
  // added.
  if (!atStart_ && !full()) endLine();
}

void ReaderLines::endLine() {
  // Control lines do not use up the wanted number of lines, but empty lines do.
  if (!control_) lines_.push_back(line_);
  line_ = ReaderLine();
  atStart_ = true;
  control_ = false;
}

TextFile::TextFile(const ReadOnlyFile* file, Report& report) : file_(file), report_(report) {
  if (file_ == nullptr) return;
  // Only whole blocks count; a partial one at the end is noted but never read as text.
  blocks_ = static_cast<std::uint32_t>(
      std::min<std::int64_t>(file_->size() / static_cast<std::int64_t>(kBlockSize), UINT32_MAX));
  if (const std::int64_t rest = file_->size() % static_cast<std::int64_t>(kBlockSize); rest > 0) {
    report_.line("note: MSGTXT.BBS ends in a partial block of " + std::to_string(rest) +
                 " bytes after its " + std::to_string(blocks_) + " whole blocks");
  }
}

std::vector<ReaderLine> TextFile::firstLines(std::uint32_t start, std::uint32_t count,
                                             std::size_t wanted) {
  ReaderLines lines(wanted);
  if (file_ == nullptr || start >= blocks_) return {};
  // The test above keeps blocks_ - start from wrapping. Start 10, count 100 and 50 blocks in the
  // file give min(100, 40, 64) = 40.
  const std::uint32_t readable = std::min({count, blocks_ - start, kPreviewBlocks});
  std::vector<std::uint8_t> bytes(readable * kBlockSize);
  const ssize_t got = file_->readAt(bytes.data(), bytes.size(),
                                    static_cast<std::int64_t>(start) * kBlockSize);
  if (got < 0) {
    report_.line("note: MSGTXT.BBS cannot be read at block " + std::to_string(start) + " (" +
                 refusalText(errno) + "), so no more text is shown");
    // Later calls return at once, so the note appears only once.
    file_ = nullptr;
    return {};
  }
  // Each block: its length byte, then that many bytes of the text.
  const std::size_t whole = static_cast<std::size_t>(got) / kBlockSize;
  for (std::size_t b = 0; b < whole && !lines.full(); ++b) {
    const std::uint8_t* block = bytes.data() + b * kBlockSize;
    // The length byte can be up to 255, so kBlockSize must be at least 256 for this to stay inside
    // the block.
    lines.take(std::string_view(reinterpret_cast<const char*>(block + 1), block[0]));
  }
  lines.end();
  return lines.lines();
}

void describeDeletedMessage(std::int64_t record, const MessageHeader& header, TextFile& text,
                            const LiveBlocks& live, Report& report) {
  const TextPlace place = textPlaceOf(header);
  std::string line = "message: record " + std::to_string(record) + ", number " +
                     std::to_string(wordAt(header.bytes.data() + header_offset::Number)) +
                     ", area " + std::to_string(header.bytes[header_offset::Area]) + ", " +
                     blocksText(place);
  const std::vector<std::string> why = brokenBecause(header, place, text, live);
  for (std::size_t i = 0; i < why.size(); ++i) line += (i == 0 ? ", broken: " : "; ") + why[i];
  report.line(line);
  warnIfSentAgain(record, header, report);
  // A message called broken still gets its first lines, as long as its first block lies in the
  // file.
  if (!text.readable() || place.count == 0 || place.start >= text.blocks()) return;
  const std::vector<ReaderLine> lines = text.firstLines(place.start, place.count, kShownLines);
  // Asked again because firstLines() may just have lost the file; its note then stands in place of
  // this line.
  if (lines.empty() && text.readable()) report.line("text: nothing that a reader would see");
  for (const ReaderLine& shown : lines) {
    report.line("text: " + report.quoted(shown.text) +
                (shown.cut ? " (cut at " + std::to_string(ReaderLine::kWidth) + " characters)"
                           : ""));
  }
}

}  // namespace talvik::check
