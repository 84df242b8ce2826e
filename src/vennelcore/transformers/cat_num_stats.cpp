#include "vennelcore/transformers/cat_num_stats.h"

#include <cmath>
#include <string>

namespace vennelcore::transformers {

std::vector<double> overall_stats(const framekit::Frame& W, const std::vector<framekit::Agg>& aggs) {
  static const std::string kAllName = "___ALL___";
  std::vector<double> out(aggs.size(), NAN);
  if (W.nrows() == 0) return out;
  framekit::Frame all = W;
  all.set_column(kAllName, framekit::Column::from_vector(std::vector<int64_t>(W.nrows(), 0)));
  const framekit::Frame g = framekit::groupby(all, {kAllName}, aggs);
  for (size_t c = 0; c < aggs.size(); ++c) {
    const framekit::Scalar s = g.column(static_cast<int64_t>(c + 1)).get(0);
    out[c] = s.is_na() ? NAN : s.as_double();
  }
  return out;
}

framekit::Column nan_filled(const framekit::Column& c, double fill) {
  const framekit::Column d = c.cast(framekit::SType::float64);
  std::vector<double> v(d.span<double>().begin(), d.span<double>().end());
  for (double& x : v) {
    if (std::isnan(x)) x = fill;
  }
  return framekit::Column::from_vector(v);
}

}  // namespace vennelcore::transformers
