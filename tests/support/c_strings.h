// The argv and envp arrays that exec wants, over strings that outlive them.
#pragma once

#include <string>
#include <vector>

namespace talvik::test {

/// Pointers to the strings' characters, ended by a null pointer.
inline std::vector<char*> cStrings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace talvik::test
