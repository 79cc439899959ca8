// hold_share FILE [--share-nothing]: holds FILE open as another program on
// the board might, for reading and letting others only read it, so that an
// open for writing meets a sharing violation; with --share-nothing letting
// no one open it at all. Prints "held" once the file is open and keeps
// it until standard input ends, or 60 seconds pass, so that a test that
// dies cannot leave it held for ever.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kLongestHold = 60 * 1000;

// Its return ends the hold: standard input has ended or cannot be read.
DWORD WINAPI readUntilEnd(LPVOID) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool shareNothing = argc == 3 && std::strcmp(argv[2], "--share-nothing") == 0;
  if (argc != 2 && !shareNothing) {
    std::fprintf(stderr, "usage: hold_share FILE [--share-nothing]\n");
    return 2;
  }
  const HANDLE file = CreateFileA(argv[1], GENERIC_READ, shareNothing ? 0 : FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_share: cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  // Said only now: a test starts the program under test once it reads this.
  std::printf("held\n");
  std::fflush(stdout);
  const HANDLE reader = CreateThread(nullptr, 0, readUntilEnd, nullptr, 0, nullptr);
  if (reader == nullptr) {
    Sleep(kLongestHold);
  } else {
    WaitForSingleObject(reader, kLongestHold);
    CloseHandle(reader);
  }
  CloseHandle(file);
  return 0;
}
