/*
 * Builds an installation tree on disk for benchmark runs and generates the header records to fill
 * it. The constructor makes the folders before the files that go in them, and environment points a
 * child process at the same root.
 */
#include "bench/bench_installation.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "demo/board.h"

namespace talvik::bench {

BenchInstallation::BenchInstallation(std::string root, const std::string& headerBytes,
                                     bool asSpelt)
    : root_(std::move(root)) {
  // Only the folders' case on disk varies; CONFIG.RA names the path in capitals either way.
  const std::string ra = root_ + (asSpelt ? "/c/RA" : "/c/ra");
  msgbase_ = ra + (asSpelt ? "/MSGBASE" : "/msgbase");
  std::filesystem::create_directories(msgbase_);
  std::filesystem::create_directories(root_ + "/bin");
  std::filesystem::create_directories(root_ + "/work");
  demo::writeFile(ra + "/CONFIG.RA", demo::configBytes("C:\\RA\\MSGBASE"));
  demo::writeStandInUtility(root_ + "/bin/ramsg", utilityLog());
  writeDurably(headerPath(), headerBytes);
}

std::vector<std::string> BenchInstallation::environment() const {
  return {"PATH=" + root_ + "/bin:/usr/local/bin:/usr/bin:/bin", "TALVIK_DRIVE_C=" + root_ + "/c",
          "RA=C:\\RA"};
}

void writeDurably(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  std::size_t done = 0;
  // A write may take fewer bytes than asked, so the loop resumes at done; a failure leaves done
  // short, which the check after close reports.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The result is kept rather than thrown on at once, so that the descriptor is closed first.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (done != bytes.size() || !synced) throw std::runtime_error("cannot write " + path);
}

std::string headerRecords(std::size_t count, unsigned attribute) {
  std::vector<demo::HeaderFields> fields;
  for (std::size_t n = 0; n < count; ++n) {
    demo::HeaderFields header;
    // Values follow from n alone, so equal arguments describe equal records: n = 100 gives "Caller
    // 3", "Message 101" and area 101, and areas start again at 1 when n reaches 200.
    header.from = n % 3 == 0 ? "Sysop" : "Caller " + std::to_string(n % 97);
    header.to = "All";
    header.subject = "Message " + std::to_string(n + 1);
    header.area = static_cast<std::uint8_t>(1 + n % 200);
    header.attribute = static_cast<std::uint8_t>(attribute);
    fields.push_back(header);
  }
  return demo::headerFileBytes(fields);
}

}  // namespace talvik::bench
