#include "vennelcore/system/bytes2human.h"

#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/pytext.h"

namespace vennelcore::system {

std::string bytes2human(double n, bool do_round_bytes) {
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  for (int i = 7; i >= 0; --i) {
    double unit = std::ldexp(1.0, 10 * (i + 1));
    if (n >= unit) return fmt::format("{:.1f}{}", n / unit, units[i]);
  }
  // Only values an int64 holds are printed as whole numbers; NaN and huge
  // negative sizes keep their float text.
  const bool fits = std::fabs(n) < 9.2e18;
  if (do_round_bytes && fits) return fmt::format("{}B", static_cast<long long>(std::nearbyint(n)));
  if (fits && n == std::floor(n)) return fmt::format("{}B", static_cast<long long>(n));
  return py_float_repr(do_round_bytes ? std::nearbyint(n) : n) + "B";
}

}  // namespace vennelcore::system
