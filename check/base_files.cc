#include "base_files.h"

#include "names.h"

namespace talvik::check {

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

base::RecordSource recordSource(const ReadOnlyFile& file) {
  return {file.size(), [&file](std::uint8_t* buffer, std::size_t count, std::int64_t offset) {
            return file.readAt(buffer, count, offset);
          }};
}

}  // namespace talvik::check
