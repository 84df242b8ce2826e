#pragma once
// Integer division rounded toward negative infinity, as Python's // is:
// timestamps before the epoch fall in the day (hour, week ...) they lie in.
#include <cstdint>

namespace vennelcore::core {

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace vennelcore::core
