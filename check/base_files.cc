#include "check/base_files.h"

#include <algorithm>
#include <cerrno>

#include "check/names.h"

namespace talvik::check {
namespace {

// Whole records per read, about 64 KiB.
constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

BaseFile::BaseFile(const Text& baseDirectory, const std::string& name, Report& report)
    : name_(name) {
  const Place place = placeOf(baseDirectory + name);
  report.line(placeLine(name, place, report));
  if (!place.reached() || !place.entry.exists) return;
  // Not even opened: opening a device can act on it.
  if (!place.entry.facts.regular) {
    report.line("note: " + name + " is not an ordinary file, so what it holds is not shown");
    return;
  }
  auto file = std::make_unique<ReadOnlyFile>(place.path);
  if (!file->isOpen()) {
    report.line("note: " + name + " cannot be read (" + refusalText(file->error()) +
                "), so what it holds is not shown");
    return;
  }
  // The name may lead elsewhere by now (a device swapped in, as for the
  // check above): only the very file looked at is read.
  const HostFileFacts& opened = file->facts();
  if (!opened.regular || opened.device != place.entry.facts.device ||
      opened.inode != place.entry.facts.inode) {
    report.line("note: " + name + " changed while it was looked at, so what it holds is not shown");
    return;
  }
  file_ = std::move(file);
}

std::int64_t recordsIn(std::int64_t size, std::size_t recordSize) {
  const auto length = static_cast<std::int64_t>(recordSize);
  return (size + length - 1) / length;
}

RecordReader::RecordReader(const ReadOnlyFile& file, std::size_t recordSize)
    : file_(file),
      recordSize_(recordSize),
      block_(std::max<std::size_t>(1, kBlockBytes / recordSize) * recordSize) {}

const std::uint8_t* RecordReader::next() {
  if (at_ >= filled_) {
    if (error_ != 0 || offset_ >= file_.size()) return nullptr;
    // No further than the size it had when opened, which its lines told.
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block_.size()), file_.size() - offset_));
    const ssize_t got = file_.readAt(block_.data(), count, offset_);
    if (got < 0) error_ = errno != 0 ? errno : EIO;
    if (got <= 0) return nullptr;  // an error, or a file made shorter meanwhile
    filled_ = static_cast<std::size_t>(got);
    // The file ends inside a record: the rest of it reads as zero bytes.
    const std::size_t whole = (filled_ + recordSize_ - 1) / recordSize_ * recordSize_;
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_),
              block_.begin() + static_cast<std::ptrdiff_t>(whole), 0);
    offset_ += got;
    filled_ = whole;
    at_ = 0;
  }
  const std::uint8_t* record = block_.data() + at_;
  at_ += recordSize_;
  return record;
}

}  // namespace talvik::check
