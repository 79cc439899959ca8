// Where a service was called from, taken as a default argument so that it
// names the caller's line. std::source_location where the standard library
// provides it; libstdc++ builds that on __builtin_source_location, which
// clang gained only in version 15, so for an older clang (the fuzz build) a
// struct of the builtins it does have stands in, with the same members.
#pragma once

#include <cstdint>
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace talvik {

#if defined(__cpp_lib_source_location)

using Here = std::source_location;

#else

class Here {
 public:
  // The builtins in these default arguments take the location of the call
  // whose default argument names current(), as std::source_location's do
  // (constexpr: clang 14 rejects a consteval function there).
  static constexpr Here current(const char* file = __builtin_FILE(),
                                const char* function = __builtin_FUNCTION(),
                                std::uint_least32_t line = __builtin_LINE(),
                                std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    Here where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }

  constexpr Here() noexcept = default;
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return column_; }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};

#endif

}  // namespace talvik
