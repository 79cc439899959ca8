#include "rebuild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "index_rules.h"
#include "layout.h"
#include "record_reader.h"
#include "host_folder.h"
#include "locate.h"
#include "core/whole_io.h"
#include "files/host_io.h"
#include "files/opening_rules.h"
#include "message_header.h"

namespace talvik::index {
namespace {

using base::counted;
using base_layout::kIndexRecord;
using base_layout::kInfoSize;
using base_layout::kToIndexRecord;

// A program that updates the base holds its lock for a moment; one that
// holds it longer is at work on the base, and the sysop runs this again.
constexpr int kLockPatienceMs = 3000;
constexpr int kLockRetryMs = 50;
constexpr std::size_t kWriteBlock = 64 * 1024;

const std::string kNothingChanged = "nothing was changed";

// Ends the run with a message for standard error.
struct Stop {
  std::string message;
};

std::string errorText(int error) { return std::strerror(error); }

// A file that ends sooner than it did, or changed otherwise.
std::string changedMeanwhile(const std::string& name) {
  return name +
         " changed while the index was rebuilt (a program that takes no lock wrote the base)";
}

// MSGINFO.BBS is written in place, so it must be the file of this name alone.
std::string manyNames(const FileStamp& info, const std::string& shownFolder) {
  return "MSGINFO.BBS has " + std::to_string(info.links) +
         " names (hard links), and its new totals are written into it, which would change it by "
         "its other names too; put a copy of its own in " +
         shownFolder;
}

// One file of the base: as found, and the new one made for it.
struct BaseFile {
  explicit BaseFile(const char* board) : dosName(board) {}
  const char* dosName;
  std::string name;  // in the folder
  FileStamp before;  // by its name, once opened
  int fd = -1;
  bool rewrite = false;
  std::int64_t changed = 0;  // entries that were missing or disagreed
  std::string newName;
  int newFd = -1;
  bool replaced = false;  // the new one is in place
  bool cut = false;       // MSGINFO.BBS written in place in part, and not put back
  bool exists() const { return before.type == FileStamp::Type::Regular; }
};

// Lines through the whole write, so that an output another program left
// non-blocking is waited on rather than cut; with the line ends the C
// library's text mode gives on Windows.
bool writeLines(int fd, const std::vector<std::string>& lines) {
#ifdef _WIN32
  constexpr std::string_view kLineEnd = "\r\n";
#else
  constexpr std::string_view kLineEnd = "\n";
#endif
  std::string text;
  for (const std::string& line : lines) (text += line) += kLineEnd;
  return writeWhole(fd, text.data(), text.size());
}

// Reads through the file services' transfers, seen through to the end.
base::RecordSource sourceOf(int fd, std::int64_t size) {
  return {size, [fd](std::uint8_t* buffer, std::size_t count, std::int64_t offset) {
            return readWholeAt(fd, buffer, count, offset);
          }};
}

// Bytes to a new file in blocks; 0 or the errno of the first failure.
class BlockWriter {
 public:
  explicit BlockWriter(int fd) : fd_(fd) {}
  int put(const std::uint8_t* bytes, std::size_t count) {
    block_.insert(block_.end(), bytes, bytes + count);
    return block_.size() >= kWriteBlock ? flush() : 0;
  }
  int flush() {
    if (const int error = writeWholeAt(fd_, block_.data(), block_.size(), offset_)) return error;
    offset_ += static_cast<std::int64_t>(block_.size());
    block_.clear();
    return 0;
  }

 private:
  int fd_;
  std::vector<std::uint8_t> block_;
  std::int64_t offset_ = 0;
};

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

class Rebuild {
 public:
  /// `command`: how the sysop runs it again.
  explicit Rebuild(std::string command = "talvik-index") : command_(std::move(command)) {}
  ~Rebuild() { closeAll(); }

  std::optional<std::string> examine();
  /// Throws Stop where it refuses or fails.
  void run();
  /// Removes each new file not renamed into place; what it could not
  /// remove, for the message.
  std::string removeUnfinished();
  /// In what state the index files are now.
  std::string state() const;

  std::vector<std::string> lines;
  /// Whether it began to write: a failure then says what it left.
  bool started() const { return started_; }

 private:
  BaseFile* indexFiles[3] = {&index_, &toIndex_, &info_};

  void open();
  void openOne(BaseFile& file, bool writing, bool followLinks);
  void lock();
  std::optional<std::string> tryLocks(bool& fatal);
  /// Whether each file opened is still the one its name stands for, and
  /// each missing one still missing.
  bool stillInPlace() const;
  void releaseLocks();
  void compare();
  void write();
  void writeEntries(BaseFile& file, std::size_t recordSize, bool toIndex);
  void writeTotals();
  void writeTotalsInPlace();
  void makeNew(BaseFile& file);
  void recheck();
  void commit();
  void verify();
  void closeAll();

  // How a refusal before the first new file ends; a failure after it says
  // the state of each file instead.
  std::string nothing() const { return started_ ? "" : "; " + kNothingChanged; }
  std::optional<base::RecordReader> readerOf(const BaseFile& file, std::size_t recordSize) const;
  const std::uint8_t* nextEntry(std::optional<base::RecordReader>& reader, const BaseFile& file,
                                std::int64_t record) const;
  MessageHeader nextHeader(base::RecordReader& reader, std::int64_t record) const;

  std::string command_;
  BaseLocation where_;
  std::unique_ptr<HostFolder> folder_;
  BaseFile header_{"MSGHDR.BBS"};
  BaseFile index_{"MSGIDX.BBS"};
  BaseFile toIndex_{"MSGTOIDX.BBS"};
  BaseFile info_{"MSGINFO.BBS"};
  BaseFile text_{"MSGTXT.BBS"};
  std::int64_t headers_ = 0;
  std::int64_t deleted_ = 0;
  base::LiveCounts live_;
  std::optional<base::Totals> oldTotals_;
  // MSGINFO.BBS's first bytes as found, at most its totals', to put back.
  std::vector<std::uint8_t> infoBefore_;
  bool started_ = false;
  // Last of all, after the files are closed and the locks gone.
  std::optional<SignalHold> hold_;
};

// --- what would stop it, before it locks or writes ---

std::optional<std::string> Rebuild::examine() {
  if (auto why = locateBase(where_)) return why;
  folder_ = std::make_unique<HostFolder>(where_.folder);
  const std::string shownFolder = plain(where_.directory) + " (" + plain(where_.folder) + ")";
  if (!folder_->isOpen()) {
    return "the base directory " + shownFolder + " cannot be opened (" +
           errorText(folder_->error()) + ")";
  }
  header_.name = where_.header;
  index_.name = where_.index;
  toIndex_.name = where_.toIndex;
  info_.name = where_.info;
  text_.name = where_.text;

  // The board's DOS finds a name in any letter case: where two differ only
  // in that, which one it reads cannot be told.
  for (const BaseFile* file : {&header_, &index_, &toIndex_, &info_, &text_}) {
    const std::vector<std::string> twins = folder_->twinsOf(file->name);
    if (twins.empty()) continue;
    std::vector<std::string> names = {plain(file->name)};
    for (const std::string& twin : twins) names.push_back(plain(twin));
    std::sort(names.begin(), names.end());
    return std::string(file->dosName) + " is there " +
           (names.size() == 2 ? "twice" : std::to_string(names.size()) + " times") + " in " +
           shownFolder + ", as " + listed(names) +
           ", which DOS does not tell apart: the board may read " +
           (names.size() == 2 ? "either" : "any of them") +
           "; rename or remove the one it does not use";
  }
  // The header file is only read, as the sysop's link leads.
  const FileStamp header = folder_->look(header_.name, true);
  if (header.error != 0) return "MSGHDR.BBS cannot be looked at (" + errorText(header.error) + ")";
  if (header.type == FileStamp::Type::Missing) return "there is no MSGHDR.BBS in " + shownFolder;
  if (header.type != FileStamp::Type::Regular)
    return "MSGHDR.BBS in " + shownFolder + " is not an ordinary file";
  if (const int refused = folder_->accessRefusal(header_.name, false)) {
    return "you cannot read MSGHDR.BBS (" + errorText(refused) + ")";
  }
  if (header.size >
      (firstRecordPastLimit(kHeaderSize) - 1) * static_cast<std::int64_t>(kHeaderSize)) {
    return "MSGHDR.BBS is larger than talvik reads";
  }
  // The index files are replaced by a rename, which would replace a link
  // and not the file it leads to.
  for (BaseFile* file : indexFiles) {
    const FileStamp found = folder_->look(file->name, false);
    const std::string name = file->dosName;
    if (found.error != 0) return name + " cannot be looked at (" + errorText(found.error) + ")";
    if (found.type == FileStamp::Type::Missing) continue;
    if (found.type == FileStamp::Type::Link) {
      return name +
             " is a symbolic link: the rebuild replaces the file and would replace the link, "
             "not what it leads to; put the file itself in " +
             shownFolder;
    }
    if (found.type != FileStamp::Type::Regular)
      return name + " in " + shownFolder + " is not an ordinary file";
    if (file == &info_ && found.links > 1) return manyNames(found, shownFolder);
    // MSGINFO.BBS is opened to write, as its lock needs.
    if (const int refused = folder_->accessRefusal(file->name, file == &info_)) {
      return std::string("you cannot ") + (file == &info_ ? "read and write " : "read ") + name +
             " (" + errorText(refused) + ")";
    }
  }
  if (const int refused = folder_->creationRefusal()) {
    return "the base directory " + shownFolder + " takes no new file (" + errorText(refused) +
           "), and the rebuild writes each new index file beside the old one";
  }
  // The board's programs must go on writing what is put in their place.
  for (BaseFile* file : indexFiles) {
    const bool there = folder_->look(file->name, false).type == FileStamp::Type::Regular;
    if (file == &info_ && there) continue;  // written in place
    const std::string lost =
        there ? folder_->lostByReplacing(file->name, "the new file")
              : folder_->lostByReplacing(header_.name, std::string("the new ") + file->dosName);
    if (!lost.empty()) return std::string(there ? file->dosName : "MSGHDR.BBS") + " " + lost;
  }
  return std::nullopt;
}

// --- the run ---

void Rebuild::run() {
  if (auto why = examine()) throw Stop{*why + "; " + kNothingChanged};
  open();
  lock();
  compare();
  lines.push_back("base directory: " + plain(where_.directory) + " -> " + plain(where_.folder));
  lines.push_back("MSGHDR.BBS: " + counted(headers_, "header", "headers") + ", " +
                  std::to_string(deleted_) + " deleted");
  const bool anything = std::any_of(std::begin(indexFiles), std::end(indexFiles),
                                    [](const BaseFile* file) { return file->rewrite; });
  if (anything) {
    // From the first new file to the end, a signal waits: the run is not
    // cut between the renames, nor before it has said what it did.
    hold_.emplace();
    started_ = true;
    write();
    recheck();
    commit();
  }
  verify();
}

void Rebuild::openOne(BaseFile& file, bool writing, bool followLinks) {
  file.fd = folder_->open(file.name, writing, followLinks);
  if (file.fd < 0) {
    throw Stop{std::string(file.dosName) + " cannot be opened (" + errorText(errno) + "); " +
               kNothingChanged};
  }
  file.before = folder_->look(file.name, followLinks);
  // Only the very file looked at, not a device or link swapped in.
  if (file.before.type != FileStamp::Type::Regular ||
      !file.before.sameFile(folder_->lookAt(file.fd))) {
    throw Stop{std::string(file.dosName) + " changed while it was opened; " + kNothingChanged};
  }
  if (&file == &info_ && file.before.links > 1) {
    throw Stop{manyNames(file.before, plain(where_.folder)) + "; " + kNothingChanged};
  }
}

void Rebuild::open() {
  for (BaseFile* file : {&header_, &index_, &toIndex_, &info_, &text_}) file->before = {};
  openOne(header_, false, true);
  for (BaseFile* file : indexFiles) {
    if (folder_->look(file->name, false).type == FileStamp::Type::Missing) continue;
    openOne(*file, file == &info_, false);
  }
  // MSGTXT.BBS is opened only to see another program's lock on it.
  if (folder_->look(text_.name, true).type == FileStamp::Type::Regular) {
    text_.fd = folder_->open(text_.name, false, true);
    if (text_.fd >= 0) text_.before = folder_->lookAt(text_.fd);
  }
}

// The lock the board's programs take, then no conflicting lock of another
// on any file of the base; both again until the patience runs out.
void Rebuild::lock() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockPatienceMs);
  for (;;) {
    bool fatal = false;
    std::optional<std::string> why = tryLocks(fatal);
    if (!why && stillInPlace()) return;
    releaseLocks();
    if (fatal) throw Stop{*why + "; " + kNothingChanged};
    if (!why) {
      // Another program put new files in place while this waited: the lock
      // is on a file that no longer has the name. The ones there now.
      why = "another program kept putting new files of the base in place";
      closeAll();
      open();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Stop{*why + ", still after " + std::to_string(kLockPatienceMs / 1000) + " seconds; " +
                 kNothingChanged + ": run " + command_ + " again once that program has finished"};
    }
    pause(kLockRetryMs);
  }
}

std::optional<std::string> Rebuild::tryLocks(bool& fatal) {
  if (info_.fd >= 0) {
    for (const std::int64_t offset : base_layout::kLockOffsets) {
      const int error = lockByte(info_.fd, offset, true);
      if (error == EAGAIN) {
        return "another program holds the lock on MSGINFO.BBS at byte " + std::to_string(offset) +
               " that the board's programs take while they update the base";
      }
      if (error != 0) {
        fatal = true;
        return "MSGINFO.BBS cannot be locked (" + errorText(error) + ")";
      }
    }
  }
  // A lock of another on a file this reads bars only a writer; on a file
  // this replaces, any lock at all.
  for (BaseFile* file : {&header_, &text_, &index_, &toIndex_, &info_}) {
    const bool replaced = file != &header_ && file != &text_;
    if (file->fd >= 0 && lockedByAnother(file->fd, replaced)) {
      return std::string("another program holds a lock on ") + file->dosName;
    }
  }
  return std::nullopt;
}

bool Rebuild::stillInPlace() const {
  for (const BaseFile* file : {&header_, &index_, &toIndex_, &info_, &text_}) {
    if (file == &text_ && file->fd < 0) continue;  // only looked at for a lock
    const FileStamp now = folder_->look(file->name, file == &header_ || file == &text_);
    if (file->fd < 0 ? now.type != FileStamp::Type::Missing : !now.sameFile(file->before))
      return false;
  }
  return true;
}

void Rebuild::releaseLocks() {
  if (info_.fd < 0) return;
  for (const std::int64_t offset : base_layout::kLockOffsets) lockByte(info_.fd, offset, false);
}

std::optional<base::RecordReader> Rebuild::readerOf(const BaseFile& file,
                                                    std::size_t recordSize) const {
  if (file.fd < 0) return std::nullopt;
  return base::RecordReader(sourceOf(file.fd, file.before.size), recordSize);
}

MessageHeader Rebuild::nextHeader(base::RecordReader& reader, std::int64_t record) const {
  const std::uint8_t* bytes = reader.next();
  if (bytes == nullptr && reader.error() == 0)
    throw Stop{changedMeanwhile("MSGHDR.BBS") + nothing()};
  if (bytes == nullptr) {
    throw Stop{"MSGHDR.BBS cannot be read at record " + std::to_string(record + 1) + " (" +
               errorText(reader.error()) + ")" + nothing()};
  }
  MessageHeader header;
  std::copy_n(bytes, kHeaderSize, header.bytes.begin());
  return header;
}

// Null past the end of the file.
const std::uint8_t* Rebuild::nextEntry(std::optional<base::RecordReader>& reader,
                                       const BaseFile& file, std::int64_t record) const {
  if (!reader) return nullptr;
  const std::uint8_t* entry = reader->next();
  if (entry == nullptr && reader->error() != 0) {
    throw Stop{std::string(file.dosName) + " cannot be read at record " +
               std::to_string(record + 1) + " (" + errorText(reader->error()) + ")" + nothing()};
  }
  return entry;
}

// Whether record `record` (from 0) of a file of `size` bytes is whole.
bool wholeIn(std::int64_t size, std::int64_t record, std::size_t recordSize) {
  return (record + 1) * static_cast<std::int64_t>(recordSize) <= size;
}

// The first pass reads and compares, and writes nothing: a file whose
// every entry agrees is left as it is.
void Rebuild::compare() {
  headers_ = base::recordsIn(header_.before.size, kHeaderSize);
  base::IndexComparison comparison(headers_);
  base::RecordReader headers(sourceOf(header_.fd, header_.before.size), kHeaderSize);
  std::optional<base::RecordReader> index = readerOf(index_, kIndexRecord);
  std::optional<base::RecordReader> toIndex = readerOf(toIndex_, kToIndexRecord);
  for (std::int64_t record = 0; record < headers_; ++record) {
    const MessageHeader header = nextHeader(headers, record);
    if (isDeleted(header)) ++deleted_;
    const std::uint8_t* indexEntry = nextEntry(index, index_, record);
    const std::uint8_t* toIndexEntry = nextEntry(toIndex, toIndex_, record);
    const base::IndexComparison::Record found = comparison.add(header, indexEntry, toIndexEntry);
    if (indexEntry == nullptr || !wholeIn(index_.before.size, record, kIndexRecord) ||
        !found.index->agrees()) {
      ++index_.changed;
    }
    if (toIndexEntry == nullptr || !wholeIn(toIndex_.before.size, record, kToIndexRecord) ||
        !found.recipient->agrees()) {
      ++toIndex_.changed;
    }
  }
  live_ = comparison.live();
  for (auto [file, recordSize] :
       {std::pair{&index_, kIndexRecord}, std::pair{&toIndex_, kToIndexRecord}}) {
    file->rewrite = !file->exists() || file->changed > 0 ||
                    !base::lengthAgrees(file->before.size, recordSize, headers_);
  }
  info_.rewrite = true;
  if (info_.exists()) {
    infoBefore_.assign(
        static_cast<std::size_t>(std::min<std::int64_t>(info_.before.size, kInfoSize)), 0);
    const ssize_t got =
        sourceOf(info_.fd, info_.before.size).readAt(infoBefore_.data(), infoBefore_.size(), 0);
    if (got < 0)
      throw Stop{"MSGINFO.BBS cannot be read (" + errorText(errno) + "); " + kNothingChanged};
    if (got < static_cast<ssize_t>(infoBefore_.size()))
      throw Stop{changedMeanwhile("MSGINFO.BBS") + "; " + kNothingChanged};
    if (infoBefore_.size() == kInfoSize) {
      oldTotals_ = base::totalsIn(infoBefore_.data());
      info_.rewrite = !base::checkTotals(*oldTotals_, live_).agrees();
    }
  }
  if (info_.rewrite && !live_.fitsInTotals()) {
    throw Stop{
        "the headers hold more live messages than MSGINFO.BBS can count (65,535 in all and in "
        "each area); " +
        kNothingChanged};
  }
}

// --- the new files ---

void Rebuild::makeNew(BaseFile& file) {
  file.newFd = folder_->create(file.name, file.newName);
  if (file.newFd < 0) {
    file.newName.clear();
    throw Stop{std::string("cannot make a new file beside ") + file.dosName + " (" +
               errorText(errno) + ")"};
  }
  // A file that was not there takes after the header file.
  if (const int error =
          folder_->takeOwnerAndMode(file.newFd, file.exists() ? file.fd : header_.fd)) {
    throw Stop{std::string("cannot give the new ") + file.dosName +
               " the owner and permissions of " + (file.exists() ? "the old one" : "MSGHDR.BBS") +
               " (" + errorText(error) + ")"};
  }
}

void Rebuild::writeEntries(BaseFile& file, std::size_t recordSize, bool toIndex) {
  makeNew(file);
  BlockWriter out(file.newFd);
  base::RecordReader headers(sourceOf(header_.fd, header_.before.size), kHeaderSize);
  std::optional<base::RecordReader> old = readerOf(file, recordSize);
  for (std::int64_t record = 0; record < headers_; ++record) {
    const MessageHeader header = nextHeader(headers, record);
    const std::uint8_t* entry = nextEntry(old, file, record);
    // An entry that agrees keeps its bytes, the old ones after a name too.
    const bool keep = entry != nullptr && wholeIn(file.before.size, record, recordSize) &&
                      (toIndex ? base::checkRecipient(entry, header).agrees()
                               : base::checkIndexEntry(entry, header).agrees());
    int error = 0;
    if (keep) {
      error = out.put(entry, recordSize);
    } else if (toIndex) {
      const base::ToIndexEntry made = base::toIndexEntry(base::expectedRecipient(header));
      error = out.put(made.data(), made.size());
    } else {
      const base::IndexEntry made = base::expectedIndexEntry(header);
      error = out.put(made.data(), made.size());
    }
    if (error != 0)
      throw Stop{std::string("cannot write the new ") + file.dosName + " (" + errorText(error) +
                 ")"};
  }
  if (const int error = out.flush()) {
    throw Stop{std::string("cannot write the new ") + file.dosName + " (" + errorText(error) + ")"};
  }
}

// A MSGINFO.BBS that was not there: a new file with the totals.
void Rebuild::writeTotals() {
  makeNew(info_);
  // The new file's lock is taken before it has the name, so that a
  // program that opens the name afterwards waits as it waited before.
  for (const std::int64_t offset : base_layout::kLockOffsets) {
    if (const int error = lockByte(info_.newFd, offset, true)) {
      throw Stop{"cannot lock the new MSGINFO.BBS (" + errorText(error) + ")"};
    }
  }
  BlockWriter out(info_.newFd);
  const base::InfoBytes totals = base::totalsBytes(live_);
  int error = out.put(totals.data(), totals.size());
  if (error == 0) error = out.flush();
  if (error != 0) throw Stop{"cannot write the new MSGINFO.BBS (" + errorText(error) + ")"};
}

// An existing MSGINFO.BBS keeps its place, and so the lock that the
// board's programs wait for on it: a program that opened it before the
// rebuild and waits for its lock writes, once it has it, to the file that
// has the name. Its totals are one write into its first sector, which a
// disk writes whole, over bytes it has; those after them stay as they
// are. A write that fails is undone.
void Rebuild::writeTotalsInPlace() {
  const base::InfoBytes totals = base::totalsBytes(live_);
  BlockWriter out(info_.fd);
  int error = out.put(totals.data(), totals.size());
  if (error == 0) error = out.flush();
  if (error == 0) {
    info_.replaced = true;
    return;
  }
  // Put back the bytes it held, and its length where the totals made it longer.
  BlockWriter back(info_.fd);
  if (back.put(infoBefore_.data(), infoBefore_.size()) == 0) back.flush();
  if (info_.before.size < static_cast<std::int64_t>(kInfoSize))
    truncateFile(info_.fd, static_cast<off_t>(info_.before.size));
  std::uint8_t now[kInfoSize] = {};
  const ssize_t got = sourceOf(info_.fd, kInfoSize).readAt(now, kInfoSize, 0);
  const bool old = got == static_cast<ssize_t>(infoBefore_.size()) &&
                   folder_->lookAt(info_.fd).size == info_.before.size &&
                   std::equal(infoBefore_.begin(), infoBefore_.end(), now);
  const bool fresh =
      got == static_cast<ssize_t>(kInfoSize) && std::equal(totals.begin(), totals.end(), now);
  if (!old) {
    info_.replaced = fresh;
    info_.cut = !fresh;
  }
  throw Stop{"cannot write the new totals into MSGINFO.BBS (" + errorText(error) + ")"};
}

void Rebuild::write() {
  if (index_.rewrite) writeEntries(index_, kIndexRecord, false);
  if (toIndex_.rewrite) writeEntries(toIndex_, kToIndexRecord, true);
  if (info_.rewrite && !info_.exists()) writeTotals();
  for (BaseFile* file : indexFiles) {
    if (file->newFd >= 0 && hostIo().fdatasync(file->newFd) != 0) {
      throw Stop{std::string("cannot sync the new ") + file->dosName + " to the medium (" +
                 errorText(errno) + ")"};
    }
  }
}

// Another program that takes no lock may have written meanwhile.
void Rebuild::recheck() {
  for (BaseFile* file : {&header_, &index_, &toIndex_, &info_}) {
    const FileStamp now = folder_->look(file->name, file == &header_);
    const bool same =
        file->exists() ? now.unchangedSince(file->before) : now.type == FileStamp::Type::Missing;
    if (!same) throw Stop{changedMeanwhile(file->dosName)};
  }
}

// MSGINFO.BBS last: its totals are what shows the index rebuilt.
void Rebuild::commit() {
  for (BaseFile* file : indexFiles) {
    if (!file->rewrite || file->newName.empty()) continue;
    if (kReplacesOnlyClosedFiles && file->fd >= 0) {
      hostIo().close(file->fd);
      file->fd = -1;
    }
    if (const int error = folder_->rename(file->newName, file->name)) {
      throw Stop{std::string("cannot put the new ") + file->dosName + " in place (" +
                 errorText(error) + ")"};
    }
    file->replaced = true;
  }
  if (info_.rewrite && info_.exists()) {
    writeTotalsInPlace();
    if (hostIo().fdatasync(info_.fd) != 0) {
      throw Stop{"MSGINFO.BBS cannot be synced to the medium (" + errorText(errno) +
                 "), so a crash before the system writes it could bring back its old totals"};
    }
  }
  if (const int error = folder_->sync()) {
    throw Stop{"the base directory cannot be synced to the medium (" + errorText(error) +
               "), so a crash before the system writes it could bring back the old files"};
  }
}

// The files now in place, compared with the headers as talvik-check
// compares them.
void Rebuild::verify() {
  int fds[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    BaseFile& file = *indexFiles[i];
    fds[i] = file.replaced && file.newFd >= 0 ? file.newFd : file.fd;
    if (!folder_->look(file.name, false).sameFile(folder_->lookAt(fds[i]))) {
      throw Stop{std::string(file.dosName) + " was replaced by another program after the rebuild"};
    }
  }
  const std::int64_t sizes[3] = {folder_->lookAt(fds[0]).size, folder_->lookAt(fds[1]).size,
                                 folder_->lookAt(fds[2]).size};
  base::IndexComparison comparison(headers_);
  base::RecordReader headers(sourceOf(header_.fd, header_.before.size), kHeaderSize);
  base::RecordReader index(sourceOf(fds[0], sizes[0]), kIndexRecord);
  base::RecordReader toIndex(sourceOf(fds[1], sizes[1]), kToIndexRecord);
  for (std::int64_t record = 0; record < headers_; ++record) {
    const MessageHeader header = nextHeader(headers, record);
    comparison.add(header, index.next(), toIndex.next());
  }
  if (index.error() != 0 || toIndex.error() != 0) {
    throw Stop{"the new index cannot be read back (" +
               errorText(std::max(index.error(), toIndex.error())) + ")"};
  }
  comparison.lengthOf(sizes[0], kIndexRecord);
  comparison.lengthOf(sizes[1], kToIndexRecord);
  std::uint8_t totals[kInfoSize] = {};
  const ssize_t got = sourceOf(fds[2], sizes[2]).readAt(totals, kInfoSize, 0);
  comparison.totalsOf(got, totals);
  if (!comparison.agrees()) {
    throw Stop{
        "the index still disagrees with MSGHDR.BBS after the rebuild (another program changed "
        "the base meanwhile?)"};
  }

  for (auto [file, recordSize] :
       {std::pair{&index_, kIndexRecord}, std::pair{&toIndex_, kToIndexRecord}}) {
    std::string line = std::string(file->dosName) + ": ";
    if (!file->rewrite) {
      line += "agrees with the headers; left as it was";
    } else if (!file->exists()) {
      line += "made anew with " + counted(headers_, "entry", "entries");
    } else {
      line += std::to_string(file->changed) + " of " + counted(headers_, "entry", "entries") +
              " changed";
      const std::int64_t past =
          file->before.size - headers_ * static_cast<std::int64_t>(recordSize);
      if (past > 0)
        line += ", and " + counted(past, "byte", "bytes") + " after the last one removed";
    }
    lines.push_back(line);
  }
  std::string totalsLine = counted(live_.count, "live message", "live messages");
  if (live_.count > 0)
    totalsLine +=
        ", numbers " + std::to_string(live_.lowest) + " to " + std::to_string(live_.highest);
  if (!info_.rewrite) {
    lines.push_back("MSGINFO.BBS: its totals agree; left as it was");
  } else if (!info_.exists()) {
    lines.push_back("MSGINFO.BBS: made anew: " + totalsLine);
  } else if (!oldTotals_) {
    lines.push_back("MSGINFO.BBS: totals written: " + totalsLine + " (it held " +
                    counted(info_.before.size, "byte", "bytes") + ")");
  } else {
    lines.push_back("MSGINFO.BBS: totals changed: " + totalsLine + " (it counted " +
                    std::to_string(oldTotals_->count) + ", numbers " +
                    std::to_string(oldTotals_->lowest) + " to " +
                    std::to_string(oldTotals_->highest) + ")");
  }
  lines.push_back("index: " +
                  base::agreementText({"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"}, headers_));
}

std::string Rebuild::removeUnfinished() {
  std::vector<std::string> left;
  for (BaseFile* file : indexFiles) {
    if (file->replaced || file->newName.empty()) continue;
    if (folder_->remove(file->newName) != 0) left.push_back(plain(file->newName));
    file->newName.clear();
  }
  if (left.empty()) return "";
  return "; the unfinished " + listed(left) +
         " could not be removed from the base directory: remove " +
         (left.size() == 1 ? "it" : "them");
}

std::string Rebuild::state() const {
  std::vector<std::string> fresh;
  std::vector<std::string> old;
  for (const BaseFile* file : indexFiles) {
    if (!file->cut) (file->replaced ? fresh : old).push_back(file->dosName);
  }
  if (info_.cut) {
    std::string text = "MSGINFO.BBS holds part of its new totals";
    if (!fresh.empty())
      text += ", " + listed(fresh) + (fresh.size() == 1 ? " is" : " are") + " the new";
    if (!old.empty())
      text += ", " + listed(old) + (old.size() == 1 ? " is" : " are") + " as before";
    return text + ": run " + command_ + " again, which writes them whole";
  }
  if (fresh.empty()) return kNothingChanged;
  if (old.empty())
    return listed(fresh) + (fresh.size() == 1 ? " is the new one" : " are the new ones");
  return listed(fresh) + (fresh.size() == 1 ? " is the new one, " : " are the new ones, ") +
         listed(old) + (old.size() == 1 ? " is as it was" : " are as they were") +
         ", each whole: run " + command_ + " again";
}

void Rebuild::closeAll() {
  for (BaseFile* file : {&header_, &index_, &toIndex_, &info_, &text_}) {
    if (file->fd >= 0) hostIo().close(file->fd);
    if (file->newFd >= 0) hostIo().close(file->newFd);
    file->fd = file->newFd = -1;
  }
}

}  // namespace

std::optional<std::string> rebuildRefusal() { return Rebuild().examine(); }

int rebuildIndex(std::string_view program) {
  ignoreWriteSignals();
  Rebuild rebuild(program == "ramsg" ? "ramsg index" : std::string(program));
  try {
    rebuild.run();
  } catch (const Stop& stop) {
    std::string message = stop.message;
    // A refusal before anything was written says so itself.
    if (rebuild.started()) {
      const std::string left = rebuild.removeUnfinished();
      message += ": " + rebuild.state() + left;
    }
    writeLines(2, {std::string(program) + ": " + message});
    return 1;
  }
  if (writeLines(1, rebuild.lines)) return 0;
  // The rebuild is done all the same: the one line that tells so.
  const int error = errno != 0 ? errno : EIO;
  const std::string& last = rebuild.lines.back();
  writeLines(2, {std::string(program) + ": what it did cannot be written to standard output (" +
                 errorText(error) + "); the rebuild is done: " + last.substr(last.find(": ") + 2)});
  return 1;
}

}  // namespace talvik::index
