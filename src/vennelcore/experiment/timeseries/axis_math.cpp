/*
 * Checks the arguments of percentile and position lookups on a sorted axis, so bad input throws
 * before an element is read.
 */
#include "vennelcore/experiment/timeseries/axis_math.h"

#include <cmath>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/timeseries/messages.h"

namespace vennelcore::experiment {

double sorted_percentile(const std::vector<double>& v, double pct) {
  // Written as a negated range so that NaN fails it too.
  if (!(pct >= 0 && pct <= 100)) throw ValueError(std::string(ts_messages::kPercentileRange));
  if (v.empty()) throw ValueError(std::string(ts_messages::kEmptyAxis));
  return framekit::sorted_percentile(v, pct);
}

double axis_at(const std::vector<double>& v, double k) {
  // NaN differs from its own truncation and is rejected here; with two elements, 1.0 passes while
  // 1.5 and 2.0 throw.
  if (k != std::trunc(k) || k < 0 || k >= static_cast<double>(v.size()))
    throw ValueError(core::pyformat(ts_messages::kNotAPosition, {Value("count"), Value(k)}));
  return v[static_cast<std::size_t>(k)];
}

}  // namespace vennelcore::experiment
