// Generates the bundled demo installation in a directory: a drive tree with
// lower-case host names (reached through upper-case DOS names), CONFIG.RA,
// a header file with a few deleted headers among live ones, and a stand-in
// message utility. The directory itself is made when it is not there yet.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "demo/installation.h"

using talvik::demo::HeaderFields;

namespace {

// Empty when `path` is a folder now, made or found; else why it is not.
std::string makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return "";
  const int error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(path.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? "" : "something that is not a folder has that name";
  }
  return std::strerror(error);
}

void writeDemo(const std::string& root) {
  const std::vector<HeaderFields> headers = {
      {"Anna Sysop", "All", "12-01-26", "09:12", "Welcome to the new message areas", 1, 0},
      {"Bert Caller", "Anna Sysop", "12-02-26", "21:40", "Door game keeps hanging up", 3, 1},
      {"Carla Point", "All", "12-03-26", "08:05", "Fidonet nodelist for December", 12, 0},
      {"Dirk Modem", "Carla Point", "12-04-26", "23:59", "Re: Fidonet nodelist for December", 12, 1},
      {"Eva Upload", "All", "12-05-26", "14:30", "New files in the utilities area", 7, 0},
      {"Frank Baud", "All", "12-06-26", "02:17", "Looking for a 14k4 modem init string", 5, 3},
  };
  using namespace talvik::demo;
  writeFile(root + "/c/ra/config.ra", configBytes("C:\\RA\\MSGBASE"));
  writeFile(root + "/c/ra/msgbase/msghdr.bbs", headerFileBytes(headers));
  writeStandInUtility(root + "/bin/ramsg", root + "/ramsg.log");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo DIRECTORY\n");
    return 2;
  }
  const std::string root = argv[1];
  // Parents first: a folder that cannot be made is named, and nothing is
  // written below it.
  for (const char* dir : {"", "/c", "/c/ra", "/c/ra/msgbase", "/bin"}) {
    const std::string folder = root + dir;
    if (const std::string why = makeFolder(folder); !why.empty()) {
      std::fprintf(stderr, "make_demo: cannot make the folder %s: %s\n", folder.c_str(),
                   why.c_str());
      return 1;
    }
  }
  try {
    writeDemo(root);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_demo: %s\n", error.what());
    return 1;
  }
  return 0;
}
