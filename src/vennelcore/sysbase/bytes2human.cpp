/*
 * Formats a byte count by trying the units from YB down to KB, with a plain "B" count for anything
 * below 1024.
 */
#include "vennelcore/sysbase/bytes2human.h"

#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/pytext.h"

namespace vennelcore::sysbase {

std::string bytes2human(double n, bool do_round_bytes) {
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  for (int i = 7; i >= 0; --i) {
    // Runs from 2^80 for YB down to 2^10 for KB, so 1536 first matches at KB and gives "1.5KB".
    double unit = std::ldexp(1.0, 10 * (i + 1));
    if (n >= unit) return fmt::format("{:.1f}{}", n / unit, units[i]);
  }
  if (do_round_bytes) return fmt::format("{}B", static_cast<long long>(std::nearbyint(n)));
  if (n == std::floor(n) && std::fabs(n) < 9.2e18) return fmt::format("{}B", static_cast<long long>(n));
  return py_float_repr(n) + "B";
}

}  // namespace vennelcore::sysbase
