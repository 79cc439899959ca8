#include "host_file.h"

#include <cerrno>

#include "files/opening_rules.h"

namespace talvik::check {

HostEntry hostEntry(const std::string& path) {
  HostEntry entry;
  entry.exists = factsOfName(path.c_str(), true, entry.facts);
  if (entry.exists) return entry;
  entry.error = errno;
  HostFileFacts link;
  // A name that fails with ENOENT when links are followed, but has facts of its own when they are
  // not, is a link without a target. The errno is saved before this second lookup, which may
  // overwrite it.
  entry.dangling = entry.error == ENOENT && factsOfName(path.c_str(), false, link);
  return entry;
}

Permissions permissionsOf(const std::string& path) {
  // The effective ids, as an opening uses them; root passes as it would there.
  return {accessRefusal(path.c_str(), true, false), accessRefusal(path.c_str(), false, true)};
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(std::string("/") + kHostSeparator);
  if (slash == std::string::npos) return ".";
  // A root keeps its separator: "/", or a drive's "C:\".
  const bool root = slash == 0 || (kHostHasDrives && slash == 2 && path[1] == ':');
  // "/srv/bbs" gives "/srv", but "/bbs" gives "/", since cutting at position 0 would leave an
  // empty path.
  return path.substr(0, root ? slash + 1 : slash);
}

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
  fd_ = openForReading(path);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  HostFileFacts facts;
  if (!factsOfDescriptor(fd_, facts) || (!facts.regular && !facts.deviceFile)) {
    error_ = facts.directory ? EISDIR : EINVAL;
    hostIo().close(fd_);
    fd_ = -1;
    return;
  }
  size_ = facts.size;
  facts_ = facts;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) hostIo().close(fd_);
}

ssize_t ReadOnlyFile::readAt(std::uint8_t* buffer, std::size_t count, std::int64_t offset) const {
  return readWholeAt(fd_, buffer, count, offset);
}

bool ReadOnlyFile::heldByAnother() const {
  return !isOpen() && openingRefusal(error_, OpenPurpose::RecordReadOnly) == lockRefusal();
}

// The same question the tool asks before it uses a file; asking takes no lock.
bool ReadOnlyFile::lockedAgainst(bool writing) const { return lockedByAnother(fd_, writing); }

}  // namespace talvik::check
