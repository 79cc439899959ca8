// Where the tool's logic called a service. A failure deep inside a service is
// reported at the logic's call, so every service operation that the logic
// calls takes a Here default argument and opens a LogicCall.
#pragma once

#include <cstdint>

#include "core/here.h"

namespace talvik {

/// A 16-bit value for a call site: the same in every run for the same call,
/// different for different calls (a hash of file name, line and column).
std::uint16_t callSiteOffset(const Here& where);

/// A 16-bit value for where the program's code was loaded in this run.
std::uint16_t codeSegment();

/// Marks the logic's call of a service for the duration of the service
/// operation. Nested service calls keep the outermost (the logic's) site.
class LogicCall {
 public:
  explicit LogicCall(const Here& where);
  ~LogicCall();
  LogicCall(const LogicCall&) = delete;
  LogicCall& operator=(const LogicCall&) = delete;
};

/// The offset of the logic call in progress, 0 when there is none.
std::uint16_t currentCallSite();

}  // namespace talvik
