// The base folder as talvik-index uses it: held open for the whole run, so
// that every name is taken in the very folder looked at; files in it
// looked at without following a link, opened, made under a new name that
// nothing else has, renamed over an old one, and the folder synced.
// Descriptors work with the file services' transfers (hostIo()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvik::index {

/// Whether a file open here must be closed before another is renamed over
/// it: Windows refuses to replace a file that is open, POSIX replaces it
/// and the descriptor goes on with the old one (and keeps its lock).
#ifdef _WIN32
inline constexpr bool kReplacesOnlyClosedFiles = true;
#else
inline constexpr bool kReplacesOnlyClosedFiles = false;
#endif

/// What a name in the folder stands for now.
struct FileStamp {
  enum class Type { Missing, Regular, Link, Folder, Other };
  Type type = Type::Missing;
  int error = 0;  ///< the errno where it could not be looked at
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  ///< nanoseconds; what a write in place changes
  std::int64_t changed = 0;
  std::uint64_t links = 1;  ///< the names the file has
  bool sameFile(const FileStamp& other) const {
    return type == other.type && device == other.device && inode == other.inode;
  }
  /// The same file with the same size and times: nothing wrote to it.
  bool unchangedSince(const FileStamp& before) const {
    return sameFile(before) && size == before.size && modified == before.modified &&
           changed == before.changed;
  }
};

class HostFolder {
 public:
  /// Opens the folder `path`; isOpen() false, error() why, where it cannot be.
  explicit HostFolder(const std::string& path);
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  bool isOpen() const;
  int error() const { return error_; }

  /// The file `name` stands for: the link itself, unless `followLinks`.
  FileStamp look(const std::string& name, bool followLinks) const;
  /// What opened descriptor `fd` is; its times are not told on every host,
  /// so only sameFile() holds for it.
  FileStamp lookAt(int fd) const;
  /// The errno an opening of `name` for reading (and writing) would meet
  /// by this process's rights and the medium; 0 where it would open.
  int accessRefusal(const std::string& name, bool writing) const;
  /// The other names in the folder that differ from `name` only in letter
  /// case (a to z), in byte order; none where the host ignores case.
  std::vector<std::string> twinsOf(const std::string& name) const;
  /// The errno a new name in the folder would meet; 0 where it is allowed.
  int creationRefusal() const;

  /// `name` opened for reading (and writing), without blocking on a FIFO,
  /// following no link unless `followLinks`: a descriptor, or -1 with
  /// errno set.
  int open(const std::string& name, bool writing, bool followLinks) const;
  /// A new file under a name that nothing had (made from `base`, which
  /// is set to it), opened for writing: a descriptor, or -1 with errno set.
  int create(const std::string& base, std::string& madeName) const;
  /// Who would lose a right the file `likeName` gives them, were a
  /// new file that this user makes (with the group, permissions and ACL
  /// it can give it) to take its place: "belongs to daemon, who could no
  /// longer write `newFile`, ...", ending in how to rebuild without that
  /// loss; empty where everyone keeps what they had.
  std::string lostByReplacing(const std::string& likeName, const std::string& newFile) const;
  /// Gives the new file `fd` the permissions and ACL of the open file
  /// `likeFd`, and its owner and group as far as this user may give them,
  /// where the host keeps them: 0, or the errno of the failure (EPERM
  /// where lostByReplacing() would not be empty for what it could give).
  int takeOwnerAndMode(int fd, int likeFd) const;
  /// Renames `from` over `to` in one step: 0, or the errno.
  int rename(const std::string& from, const std::string& to) const;
  /// Removes `name`: 0, or the errno.
  int remove(const std::string& name) const;
  /// Makes the folder's entries durable: 0, or the errno.
  int sync() const;

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

/// Holds back the signals that would end the run (a terminal's Ctrl-C, a
/// hang-up, SIGTERM) while the new files are written and renamed, so that
/// a run is never cut between them; one that came meanwhile acts when the
/// hold ends. SIGPIPE and SIGXFSZ are ignored for the whole run: a closed
/// output or a file-size limit is then a failure that is said.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};
void ignoreWriteSignals();

/// Waits `milliseconds`.
void pause(int milliseconds);

}  // namespace talvik::index
