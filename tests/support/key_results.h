// Key results as the decoder gives them, for the tests that feed it bytes.
#pragma once

#include <optional>
#include <vector>

#include "services/console/key_decoder.h"

namespace talvik::test {

/// The two-character result of a key without a character code.
inline Text scan(int code) { return Text{'\0', static_cast<char>(code)}; }

/// Every key result the decoder has ready, in order.
inline std::vector<Text> drain(KeyDecoder& decoder) {
  std::vector<Text> keys;
  while (std::optional<Text> key = decoder.nextKey()) keys.push_back(*key);
  return keys;
}

}  // namespace talvik::test
