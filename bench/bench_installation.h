// A RemoteAccess installation for the benchmark, laid out as the tests lay
// theirs out:
//   c/ra/CONFIG.RA, c/ra/msgbase/MSGHDR.BBS   (drive C: is c/; or, as the
//                                             DOS names spell them, c/RA
//                                             and c/RA/MSGBASE)
//   bin/ramsg                                 (stand-in; logs its calls)
//   work/                                     (the tool's current directory)
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace talvik::bench {

class BenchInstallation {
 public:
  /// Creates the tree in `root` (which must not exist yet), CONFIG.RA naming
  /// C:\RA\MSGBASE, the stand-in utility and the header file `headerBytes`.
  /// The folders are in lower case, found by their case, unless `asSpelt`.
  BenchInstallation(std::string root, const std::string& headerBytes, bool asSpelt = false);
  /// One that is there already, its folders in lower case.
  explicit BenchInstallation(std::string root)
      : root_(std::move(root)), msgbase_(root_ + "/c/ra/msgbase") {}

  std::string headerPath() const { return msgbase_ + "/MSGHDR.BBS"; }
  std::string workDirectory() const { return root_ + "/work"; }
  std::string utilityLog() const { return root_ + "/ramsg.log"; }
  /// Only what the tool needs: the drive, RA, and bin/ ahead of the system's PATH.
  std::vector<std::string> environment() const;

 private:
  std::string root_;
  std::string msgbase_;
};

/// Replaces the file's content and makes it durable, so that a later data
/// sync pays for one record only.
void writeDurably(const std::string& path, const std::string& bytes);

/// `count` header records: a few senders and subjects, attribute `attribute`.
std::string headerRecords(std::size_t count, unsigned attribute);

}  // namespace talvik::bench
