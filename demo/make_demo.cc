// Generates the bundled demo installation in a directory: a drive tree with
// lower-case host names (reached through upper-case DOS names), CONFIG.RA,
// a header file with a few deleted headers among live ones, and a stand-in
// message utility.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "demo/installation.h"

using talvik::demo::HeaderFields;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo DIRECTORY\n");
    return 2;
  }
  const std::string root = argv[1];
  for (const char* dir : {"/c", "/c/ra", "/c/ra/msgbase", "/bin"}) {
    ::mkdir((root + dir).c_str(), 0755);
  }
  const std::vector<HeaderFields> headers = {
      {"Anna Sysop", "All", "12-01-26", "09:12", "Welcome to the new message areas", 1, 0},
      {"Bert Caller", "Anna Sysop", "12-02-26", "21:40", "Door game keeps hanging up", 3, 1},
      {"Carla Point", "All", "12-03-26", "08:05", "Fidonet nodelist for December", 12, 0},
      {"Dirk Modem", "Carla Point", "12-04-26", "23:59", "Re: Fidonet nodelist for December", 12, 1},
      {"Eva Upload", "All", "12-05-26", "14:30", "New files in the utilities area", 7, 0},
      {"Frank Baud", "All", "12-06-26", "02:17", "Looking for a 14k4 modem init string", 5, 3},
  };
  talvik::demo::writeFile(root + "/c/ra/config.ra", talvik::demo::configBytes("C:\\RA\\MSGBASE"));
  talvik::demo::writeFile(root + "/c/ra/msgbase/msghdr.bbs", talvik::demo::headerFileBytes(headers));
  talvik::demo::writeStandInUtility(root + "/bin/ramsg", root + "/ramsg.log");
  return 0;
}
