// bench_transcript TALVIK MAKE_DEMO OUT: what the program TALVIK writes to
// the terminal and to disk, for a comparison of two builds (bench/compare).
// Four runs, each on a fresh installation under OUT: the demo (made by
// MAKE_DEMO) and a base of 65,535 headers with every 8,191st deleted, each
// once on a pseudo-terminal and once with both standard streams
// redirected. The questions are answered y, n, y, n, ... Each run leaves
// OUT/NAME/ (its installation, as the run left it), OUT/NAME.tty (every
// byte written to the terminal, or to standard output when redirected),
// OUT/NAME.writes (every other call that wrote to a file or cut one, from
// strace, with descriptors shown by path and without process ids) and
// OUT/NAME.status.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_installation.h"
#include "demo/board.h"
#include "tests/support/lines.h"
#include "tests/support/pty_session.h"

namespace {

using talvik::test::PtyOptions;
using talvik::test::PtySession;
using namespace std::chrono_literals;

constexpr std::size_t kRecords = 65535;
constexpr std::size_t kEvery = 8191;

struct Case {
  std::string name;
  std::string root;  // the installation: c/ and bin/ below it
  bool terminal;
};

std::string answers(std::size_t count) {
  std::string keys;
  for (std::size_t n = 0; n < count; ++n) keys += n % 2 == 0 ? 'y' : 'n';
  return keys;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> environment(const std::string& root) {
  std::vector<std::string> env = {"PATH=" + root + "/bin:/usr/local/bin:/usr/bin:/bin",
                                  "TALVIK_DRIVE_C=" + root + "/c", "RA=C:\\RA",
                                  "TERM=xterm-256color", "LANG=C.UTF-8", "HOME=" + root};
  return env;
}

// The trace's writing calls, a line each, as "call(<path>, ...) = result".
std::string fileWrites(const std::string& trace) {
  static const std::regex pid("^[0-9]+ +");
  static const std::regex descriptor("\\(([0-9]+)<");
  std::string kept;
  for (const std::string& line : talvik::test::linesOf(trace)) {
    std::string call = std::regex_replace(line, pid, "");
    if (call.rfind("write(", 0) != 0 && call.rfind("pwrite64(", 0) != 0 &&
        call.rfind("writev(", 0) != 0 && call.rfind("ftruncate(", 0) != 0) {
      continue;
    }
    // The terminal's and standard output's bytes are kept whole apart.
    if (call.find("</dev/pts/") != std::string::npos || call.find("<pipe:") != std::string::npos ||
        call.find(".tty>") != std::string::npos) {
      continue;
    }
    kept += std::regex_replace(call, descriptor, "(<") + "\n";
  }
  return kept;
}

void run(const Case& c, const std::string& talvik, const std::string& out, std::size_t questions) {
  const std::string trace = out + "/" + c.name + ".trace";
  PtyOptions options;
  options.argv = {STRACE, "-f", "-y", "-x", "-s", "65536", "-o", trace, "-e",
                  "trace=write,pwrite64,writev,ftruncate", talvik};
  options.env = environment(c.root);
  options.env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  std::filesystem::create_directories(c.root + "/work");
  options.cwd = c.root + "/work";
  const std::string output = out + "/" + c.name + ".tty";
  if (!c.terminal) {
    options.stdinFromPty = false;
    options.stdinFile = out + "/" + c.name + ".keys";
    talvik::demo::writeFile(options.stdinFile, answers(questions));
    options.stdoutToPty = false;
    options.stdoutFile = output;
  }
  PtySession session(options);
  if (c.terminal) {
    const std::string keys = answers(questions);
    for (std::size_t n = 0; n < questions; ++n) {
      const auto asked = [n](PtySession& s) { return occurrences(s.rawOutput(), "Undelete ?") > n; };
      if (!session.waitFor(asked, 60s)) throw std::runtime_error(c.name + ": question not shown");
      session.send(std::string(1, keys[n]));
    }
  }
  const std::optional<int> status = session.waitExit(60s);
  if (!status) throw std::runtime_error(c.name + ": the run did not end");
  if (c.terminal) talvik::demo::writeFile(output, session.rawOutput());
  talvik::demo::writeFile(out + "/" + c.name + ".status", std::to_string(*status) + "\n");
  talvik::demo::writeFile(out + "/" + c.name + ".writes", fileWrites(talvik::demo::readFile(trace)));
  std::filesystem::remove(trace);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: bench_transcript TALVIK MAKE_DEMO OUT\n", stderr);
    return 2;
  }
  const std::string talvik = argv[1];
  const std::string out = argv[3];
  std::filesystem::create_directories(out);
  try {
    std::vector<talvik::demo::HeaderFields> headers;
    for (std::size_t n = 0; n < kRecords; ++n) {
      talvik::demo::HeaderFields header;
      header.from = n % 3 == 0 ? "Sysop" : "Caller " + std::to_string(n % 97);
      header.to = "All";
      header.subject = "Message " + std::to_string(n + 1);
      header.area = static_cast<std::uint8_t>(1 + n % 200);
      header.attribute = static_cast<std::uint8_t>((n + 1) % kEvery == 0 ? 1 : 0);
      headers.push_back(header);
    }
    const std::string base = talvik::demo::headerFileBytes(headers);
    for (const bool terminal : {true, false}) {
      const std::string mode = terminal ? "-tty" : "-redirected";
      const Case demo{"demo" + mode, out + "/demo" + mode, terminal};
      const std::string make = std::string(argv[2]) + " " + demo.root + " >/dev/null";
      if (std::system(make.c_str()) != 0) throw std::runtime_error("make_demo failed");
      run(demo, talvik, out, 3);
      const Case large{"base" + mode, out + "/base" + mode, terminal};
      talvik::bench::BenchInstallation installation(large.root, base);
      run(large, talvik, out, kRecords / kEvery);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_transcript: %s\n", error.what());
    return 1;
  }
  return 0;
}
