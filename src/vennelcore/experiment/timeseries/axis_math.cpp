#include "vennelcore/experiment/timeseries/axis_math.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/timeseries/messages.h"

namespace vennelcore::experiment {

double sorted_percentile(const std::vector<double>& v, double pct) {
  if (!(pct >= 0 && pct <= 100)) throw ValueError(std::string(ts_messages::kPercentileRange));
  if (v.empty()) throw ValueError(std::string(ts_messages::kEmptyAxis));
  const double last = static_cast<double>(v.size() - 1);
  const double vi = (pct / 100.0) * last;
  if (vi >= last) return v.back();
  const auto lo = static_cast<std::size_t>(std::floor(vi));
  const double t = vi - static_cast<double>(lo);
  const double x = v[lo], y = v[lo + 1], diff = y - x;
  return t >= 0.5 ? y - diff * (1 - t) : x + diff * t;
}

double axis_at(const std::vector<double>& v, double k) {
  if (k != std::trunc(k) || k < 0 || k >= static_cast<double>(v.size()))
    throw ValueError(core::pyformat(ts_messages::kNotAPosition, {Value("count"), Value(k)}));
  return v[static_cast<std::size_t>(k)];
}

}  // namespace vennelcore::experiment
