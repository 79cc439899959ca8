/*
 * Judges a process by what /proc says of it at one moment, so an answer may be out of date once
 * returned. The wait for a key polls the pending system call, and the processor time of a waiting
 * session is the difference of two readings.
 */
#include "tests/support/process_state.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/board.h"
#include "tests/support/pty_session.h"

namespace talvik::test {
namespace {

// The number and the first arguments of the system call `pid` waits in.
std::vector<std::string> waitingIn(pid_t pid) {
  std::vector<std::string> fields;
  std::istringstream in(demo::readFile("/proc/" + std::to_string(pid) + "/syscall"));
  for (std::string field; in >> field && fields.size() < 4;) fields.push_back(field);
  return fields;
}

}  // namespace

bool waitsForAKey(pid_t pid) {
  const std::vector<std::string> call = waitingIn(pid);
  // A running process gives one field and one outside a system call three, so both end here.
  if (call.size() < 4) return false;
  if (call[0] == std::to_string(SYS_read)) return call[1] == "0x0";
#ifdef SYS_poll
  // The timeout is an int: -1 shows in 32 bits.
  if (call[0] == std::to_string(SYS_poll)) {
    return call[3] == "0xffffffff" || call[3] == "0xffffffffffffffff";
  }
#endif
  // The third argument of ppoll points to its time limit; null means none.
  return call[0] == std::to_string(SYS_ppoll) && call[3] == "0x0";
}

bool waitUntilItWaitsForAKey(pid_t pid, std::chrono::milliseconds timeout) {
  const auto giveUp = std::chrono::steady_clock::now() + timeout;
  while (!waitsForAKey(pid)) {
    // The check comes after a failed look, so even a zero timeout gets one.
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

long long bytesWritten(pid_t pid) {
  std::istringstream io(demo::readFile("/proc/" + std::to_string(pid) + "/io"));
  for (std::string field; io >> field;) {
    long long value = -1;
    io >> value;
    if (field == "wchar:") return value;
  }
  return -1;
}

double cpuSeconds(pid_t pid) {
  const std::string stat = demo::readFile("/proc/" + std::to_string(pid) + "/stat");
  // After the command name in parentheses come the fields from 3 (state)
  // on; utime is field 14, stime 15.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  // Eleven fields, 3 to 13, are dropped, which leaves utime next.
  for (int skipped = 3; skipped < 14; ++skipped) fields >> field;
  long long utime = -1;
  long long stime = -1;
  fields >> utime >> stime;
  EXPECT_TRUE(fields) << stat;
  // Both times are in clock ticks: at 100 a second, 250 ticks make 2.5 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpuSecondsWhileWaiting(PtySession& s) {
  const double before = cpuSeconds(s.pid());
  // The predicate never holds, so waitFor keeps taking output until the second is over or the
  // output closes.
  s.waitFor([](PtySession&) { return false; }, std::chrono::seconds(1));
  return cpuSeconds(s.pid()) - before;
}

}  // namespace talvik::test
