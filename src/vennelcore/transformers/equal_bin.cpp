#include "vennelcore/transformers/equal_bin.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framekit/ndarray.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::transformers {
namespace {

std::vector<double> present_values(const framekit::Column& c) {
  const framekit::Column d = c.cast(framekit::SType::float64);
  std::vector<double> v;
  for (const double x : d.span<double>()) {
    if (!std::isnan(x)) v.push_back(x);
  }
  return v;
}

}  // namespace

void EqualBinTransformerEx::fit(const framekit::Frame& X) {
  std::vector<std::vector<double>> cuts;
  std::vector<double> qs;
  for (int i = 0; i <= bins_; ++i) qs.push_back(100.0 * i / bins_);
  for (const framekit::Column& c : X.columns()) {
    const std::vector<double> v = present_values(c);
    std::vector<double> points;
    if (!v.empty()) {
      points = framekit::percentile(framekit::NdArray::from_vector(v), qs);
      points.erase(std::unique(points.begin(), points.end()), points.end());
    }
    cuts.push_back(std::move(points));
  }
  cutpoints_ = std::move(cuts);
}

framekit::Frame EqualBinTransformerEx::transform(const framekit::Frame& X) const {
  std::vector<framekit::Column> out;
  for (size_t j = 0; j < X.ncols(); ++j) {
    if (j >= cutpoints_.size()) throw KeyError(std::to_string(j));
    std::vector<double> edges = cutpoints_[j];
    if (!edges.empty())
      edges.front() = std::nextafter(edges.front(), -std::numeric_limits<double>::infinity());
    const framekit::Column d = X.column(static_cast<int64_t>(j)).cast(framekit::SType::float64);
    const std::span<const double> v = d.span<double>();
    std::vector<int64_t> bins(v.size(), nan_value_);
    for (size_t i = 0; i < v.size(); ++i) {
      if (std::isnan(v[i]) || edges.size() < 2 || v[i] <= edges.front() || v[i] > edges.back()) continue;
      // The first edge at or above the value closes its interval.
      const auto hi = std::lower_bound(edges.begin(), edges.end(), v[i]);
      bins[i] = static_cast<int64_t>(hi - edges.begin()) - 1;
    }
    out.push_back(framekit::Column::from_vector(bins));
  }
  return framekit::Frame(std::move(out), X.names());
}

}  // namespace vennelcore::transformers
