// What a program under test is doing right now, read from /proc.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace talvik::test {

class PtySession;

/// Whether `pid` waits for a key with no time limit: a read of its
/// standard input, or a poll without a timeout.
bool waitsForAKey(pid_t pid);

/// Waits until waitsForAKey(pid) holds; false at the timeout. Keys sent
/// before then may fall into a pause's discard of type-ahead.
bool waitUntilItWaitsForAKey(pid_t pid,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5));

/// The bytes `pid` has written so far (its wchar in /proc), -1 where that
/// cannot be read.
long long bytesWritten(pid_t pid);

/// User and system time of `pid` so far, in seconds.
double cpuSeconds(pid_t pid);

/// Processor time the program of `s` uses in about a second of waiting,
/// its output taken in meanwhile.
double cpuSecondsWhileWaiting(PtySession& s);

}  // namespace talvik::test
