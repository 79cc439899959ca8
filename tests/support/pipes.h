// Pipes for tests that hand one end to a program: left non-blocking, filled
// to the brim, drained until quiet.
#pragma once

#include <chrono>
#include <string>

namespace talvik::test {

/// A pipe whose ends close on exec; the test hands one end to the program
/// and closes its own copy of that end.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeRead();
  void closeWrite();
};

/// O_NONBLOCK on the description behind `fd`, as another program may leave it.
void setNonBlocking(int fd);

/// Fills the pipe behind `fd`, left non-blocking, to the brim; returns what
/// went in.
std::string fillPipe(int fd);

/// What `fd` gives until nothing more comes for `quiet`, or its end.
std::string drain(int fd, std::chrono::milliseconds quiet);

}  // namespace talvik::test
