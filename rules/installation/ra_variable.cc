/*
 * Scans to the end, so a later RA entry replaces an earlier one, even with an empty value.
 */
#include "installation/ra_variable.h"

namespace talvik {

Text raValueFrom(const std::vector<std::string>& environment) {
  Text value;
  for (const std::string& entry : environment) {
    const Text upper = upperCase(entry);
    if (upper.rfind("RA=", 0) == 0) value = upper.substr(3);
  }
  return value;
}

}  // namespace talvik
