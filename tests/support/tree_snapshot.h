// Everything about a directory tree that a program could change: each
// entry's type, bytes (or link target), mode, size, identity and times,
// and an inotify watch on every folder of it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace talvik::test {

struct EntryState {
  std::string type;   ///< "file", "folder", "link" or "other"
  std::string bytes;  ///< a file's content, a link's target
  unsigned mode = 0;
  long long size = 0;
  unsigned long long inode = 0;
  long long mtimeNs = 0;
  long long ctimeNs = 0;
  friend bool operator==(const EntryState&, const EntryState&) = default;
};

/// Every file and folder under `root` by relative path, with a file's
/// bytes ("<directory>" for a folder): what a run may have changed.
std::map<std::string, std::string> treeOf(const std::string& root);

/// Every entry under `root` (the root itself as ""), by relative path.
using TreeSnapshot = std::map<std::string, EntryState>;
TreeSnapshot snapshotTree(const std::string& root);

/// Empty when equal; otherwise one line per entry that differs.
std::string treeDifferences(const TreeSnapshot& before, const TreeSnapshot& after);

/// Events of every kind that changes something (a creation, a write, a
/// change of attributes, a removal, a move, a file closed after writing)
/// in any folder of a tree, from when the watch is set up.
class TreeWatch {
 public:
  explicit TreeWatch(const std::string& root);
  ~TreeWatch();
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

  /// "EVENT name" per event so far.
  std::vector<std::string> events();

 private:
  int fd_ = -1;
  std::map<int, std::string> folders_;
  std::vector<std::string> events_;
};

}  // namespace talvik::test
