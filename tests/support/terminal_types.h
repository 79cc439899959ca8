// The terminal types the suite runs its whole-screen tests under, for
// INSTANTIATE_TEST_SUITE_P.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvik::test {

/// Terminals with and without colours, alternate screens and
/// application keys, and a multiplexer or two between.
inline const std::vector<std::string> kTerminalTypes = {"xterm-256color", "screen",
                                                        "tmux-256color", "linux", "vt100"};

/// The type as a test name: '-' is not allowed there.
inline std::string terminalTypeName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

}  // namespace talvik::test
