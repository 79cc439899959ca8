// Generates the bundled demo installation in a directory: a drive tree with
// lower-case host names (reached through upper-case DOS names), CONFIG.RA,
// and a message base with a few deleted messages among live ones (headers,
// texts and an index that agrees with them). The directory itself is made
// when it is not there yet; one that holds anything is refused, so that a
// board copied there is never written over.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "board.h"

namespace {

// Why a step failed, for the message.
struct Failure {
  std::string message;
};

bool holdsAnything(DIR* folder) {
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return true;
  }
  return false;
}

// The top folder, made or found empty.
void takeEmptyFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return;
  const int error = errno;
  struct stat info {};
  if (error != EEXIST || ::stat(path.c_str(), &info) != 0) {
    throw Failure{"cannot make the folder " + path + ": " + std::strerror(error)};
  }
  if (!S_ISDIR(info.st_mode)) {
    throw Failure{"cannot make the folder " + path + ": something that is not a folder has that name"};
  }
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) throw Failure{"cannot look into the folder " + path + ": " + std::strerror(errno)};
  const bool full = holdsAnything(folder);
  ::closedir(folder);
  if (full) {
    throw Failure{"the folder " + path + " is not empty: the demo is made only in a new or empty "
                  "folder, so that nothing there is overwritten"};
  }
}

// Folders below it are new: one that another program made meanwhile is
// not written into.
void makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    throw Failure{"cannot make the folder " + path + ": " + std::strerror(errno)};
  }
}

// A new file: never one that is there, never through a link.
void writeNewFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const int error = fd < 0 || done < bytes.size() ? (errno != 0 ? errno : EIO) : 0;
  if (fd >= 0 && ::close(fd) != 0 && error == 0) {
    throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
  }
  if (error != 0) throw Failure{"cannot write " + path + ": " + std::strerror(error)};
}

// Lines as the board stores them: each ended by a CR; a line that starts
// with byte 01h is a control line that readers hide.
std::string text(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r";
  return bytes;
}

std::vector<talvik::demo::BoardMessage> demoMessages() {
  return {
      {{"Anna Sysop", "All", "12-01-26", "09:12", "Welcome to the new message areas", 1, 0},
       text({"Hello all,", "", "the message areas are sorted anew: local talk stays in area 1,",
             "file requests go to area 7, the echoes start at area 12.", "", "Anna"})},
      {{"Bert Caller", "Anna Sysop", "12-02-26", "21:40", "Door game keeps hanging up", 3, 1},
       text({"Hi Anna,", "the door game hangs up whenever two of us play at once.",
             "It worked before the new FOSSIL driver.", "Bert"})},
      {{"Carla Point", "All", "12-03-26", "08:05", "Fidonet nodelist for December", 12, 0},
       text({"\x01MSGID: 2:230/38.4 6f1e0012", "\x01PID: RA 2.50",
             "The December nodelist is in the file area now, NODELIST.339.",
             "Please do not request it from the hub, it is the same file.", "",
             "Carla", "--- RemoteAccess 2.50", " * Origin: Carla's point (2:230/38.4)"}),
       true},
      {{"Dirk Modem", "Carla Point", "12-04-26", "23:59", "Re: Fidonet nodelist for December", 12, 1},
       text({"\x01MSGID: 2:230/38.7 6f1e0c40", "\x01REPLY: 2:230/38.4 6f1e0012",
             "> The December nodelist is in the file area now, NODELIST.339.",
             "Thanks Carla, got it. The diff against November is only 40 kB this time,",
             "so the points with slow modems can fetch the diff instead of the whole list,",
             "which takes them a quarter of an hour at 2400 bps.", "", "Dirk",
             "--- RemoteAccess 2.50", " * Origin: Dirk's modem museum (2:230/38.7)"})},
      {{"Eva Upload", "All", "12-05-26", "14:30", "New files in the utilities area", 7, 0},
       text({"New this week: a ZIP repair tool and the latest virus scanner.", "Eva"})},
      {{"Frank Baud", "All", "12-06-26", "02:17", "Looking for a 14k4 modem init string", 5, 3},
       text({"\x01INTL 2:230/38 2:230/99 1", "Hello all,",
             "does anyone have an init string for the new 14k4 modem on node 2?", "Frank"})},
  };
}

void writeDemo(const std::string& root) {
  using namespace talvik::demo;
  // Parents first: a folder that cannot be made is named, and nothing is
  // written below it.
  takeEmptyFolder(root);
  for (const char* dir : {"/c", "/c/ra", "/c/ra/msgbase"}) makeFolder(root + dir);
  const MessageBaseFiles base = messageBase(demoMessages());
  const std::string folder = root + "/c/ra/msgbase/";
  writeNewFile(root + "/c/ra/config.ra", configBytes("C:\\RA\\MSGBASE"));
  writeNewFile(folder + "msghdr.bbs", base.headers);
  writeNewFile(folder + "msgidx.bbs", base.index);
  writeNewFile(folder + "msgtoidx.bbs", base.toIndex);
  writeNewFile(folder + "msginfo.bbs", base.info);
  writeNewFile(folder + "msgtxt.bbs", base.text);
}

}  // namespace

constexpr const char* kUsage = "usage: make_demo DIRECTORY\n";

int main(int argc, char** argv) {
  const std::string root = argc == 2 ? argv[1] : "";
  if (root == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An option is no folder to fill: "./-x" names one that begins with '-'.
  if (argc != 2 || root.empty() || root[0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    writeDemo(root);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "make_demo: %s\n", failure.message.c_str());
    return 1;
  }
  return 0;
}
