/*
 * Shows in two ways whether a run changed a directory tree. Snapshots taken before and after it
 * are compared entry by entry, which tells the net result; a TreeWatch constructed before the run
 * collects inotify events, which also tell of a change that was undone again. Trouble in looking
 * at an entry or setting up a watch is added as a test failure, and the code carries on.
 */
#include "tests/support/tree_snapshot.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <system_error>

#include "demo/board.h"

namespace talvik::test {

std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    tree[name] = entry.is_directory() ? "<directory>" : demo::readFile(entry.path().string());
  }
  return tree;
}

namespace fs = std::filesystem;

namespace {

// Opening and reading are left out, so a snapshot taken during the watch adds no events.
constexpr std::uint32_t kChanges = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

long long nanoseconds(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

EntryState stateOf(const fs::path& path) {
  EntryState state;
  struct stat info {};
  // lstat describes a link itself, so even a dangling one gets a state.
  if (::lstat(path.c_str(), &info) != 0) {
    ADD_FAILURE() << "cannot look at " << path;
    return state;
  }
  state.mode = info.st_mode;
  state.size = info.st_size;
  state.inode = info.st_ino;
  state.mtimeNs = nanoseconds(info.st_mtim);
  state.ctimeNs = nanoseconds(info.st_ctim);
  if (S_ISREG(info.st_mode)) {
    state.type = "file";
    state.bytes = demo::readFile(path.string());
  } else if (S_ISDIR(info.st_mode)) {
    state.type = "folder";
  } else if (S_ISLNK(info.st_mode)) {
    state.type = "link";
    state.bytes = fs::read_symlink(path).string();
  } else {
    state.type = "other";
  }
  return state;
}

std::string eventName(std::uint32_t mask) {
  static const std::pair<std::uint32_t, const char*> names[] = {
      {IN_CREATE, "CREATE"},         {IN_MODIFY, "MODIFY"},       {IN_ATTRIB, "ATTRIB"},
      {IN_DELETE, "DELETE"},         {IN_MOVED_FROM, "MOVED_FROM"}, {IN_MOVED_TO, "MOVED_TO"},
      {IN_CLOSE_WRITE, "CLOSE_WRITE"}, {IN_DELETE_SELF, "DELETE_SELF"}, {IN_MOVE_SELF, "MOVE_SELF"}};
  std::string text;
  for (const auto& [bit, name] : names) {
    // Bits outside the table add nothing: IN_CREATE with IN_ISDIR, a folder made, reads "CREATE".
    if ((mask & bit) != 0) text += (text.empty() ? "" : "|") + std::string(name);
  }
  return text;
}

}  // namespace

TreeSnapshot snapshotTree(const std::string& root) {
  TreeSnapshot snapshot;
  snapshot[""] = stateOf(root);
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    snapshot[fs::relative(it->path(), root).string()] = stateOf(it->path());
  }
  // A walk that fails turns the iterator into the end one, so the loop just stops and only `error`
  // tells that the snapshot is cut short.
  if (error) ADD_FAILURE() << "cannot walk " << root << ": " << error.message();
  return snapshot;
}

std::string treeDifferences(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::ostringstream out;
  for (const auto& [path, state] : before) {
    const auto now = after.find(path);
    if (now == after.end()) {
      out << "gone: " << path << "\n";
    } else if (!(now->second == state)) {
      // A differing type, size or inode has no word of its own; alone, it leaves the line with
      // just the path.
      out << "changed: " << path << (now->second.bytes != state.bytes ? " (content)" : "")
          << (now->second.mode != state.mode ? " (mode)" : "")
          << (now->second.mtimeNs != state.mtimeNs ? " (mtime)" : "")
          << (now->second.ctimeNs != state.ctimeNs ? " (ctime)" : "") << "\n";
    }
  }
  for (const auto& [path, state] : after) {
    if (before.count(path) == 0) out << "new: " << path << "\n";
  }
  return out.str();
}

// Without IN_NONBLOCK the read loop in events() would hang once the queue is empty. IN_CLOEXEC
// keeps the descriptor out of programs the test executes.
TreeWatch::TreeWatch(const std::string& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) {
    ADD_FAILURE() << "inotify_init1 failed";
    return;
  }
  std::vector<std::string> folders = {root};
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // An inotify watch covers one folder, not those below it, so each needs its own. is_directory
    // follows links, hence the second check, which keeps linked folders out.
    if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path().string());
  }
  for (const std::string& folder : folders) {
    const int watch = ::inotify_add_watch(fd_, folder.c_str(), kChanges);
    if (watch < 0) ADD_FAILURE() << "cannot watch " << folder;
    folders_[watch] = folder;
  }
}

TreeWatch::~TreeWatch() {
  if (fd_ >= 0) ::close(fd_);
}

// Moves what the kernel has queued into events_, so a later call returns the earlier events again,
// followed by the new ones.
std::vector<std::string> TreeWatch::events() {
  alignas(inotify_event) char buffer[8192];
  ssize_t got;
  while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
    for (char* p = buffer; p < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      // An event on the watched folder itself carries no name and ends in the slash, as
      // "DELETE_SELF /t/sub/".
      events_.push_back(eventName(event->mask) + " " + folders_[event->wd] + "/" +
                        (event->len > 0 ? event->name : ""));
      // `len` counts the name's padding too, so this lands on the next header.
      p += sizeof(inotify_event) + event->len;
    }
  }
  return events_;
}

}  // namespace talvik::test
