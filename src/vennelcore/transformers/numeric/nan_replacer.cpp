/*
 * Replaces missing and infinite numbers in a frame by a very large finite value. Fitting looks
 * only at column types and records a fill under each integer or real column's name; transforming
 * looks columns up by that name and changes the caller's frame in place. Columns without an entry
 * get nan_value_ for their missing values.
 */
#include "vennelcore/transformers/numeric/nan_replacer.h"

#include <limits>
#include <vector>

#include "vennelcore/transformers/base/precision.h"

namespace vennelcore::transformers {
namespace {

double largest_of_engine_float() {
  return dtype_global() == framekit::SType::float32 ? static_cast<double>(std::numeric_limits<float>::max())
                                                    : std::numeric_limits<double>::max();
}

}  // namespace

nan_replacer& nan_replacer::fit(const framekit::Frame& X) {
  num_nans_.clear();
  const double fill = largest_of_engine_float();
  const std::vector<framekit::LType> types = X.ltypes();
  for (std::size_t j = 0; j < X.ncols(); ++j)
    if (types[j] == framekit::LType::int_ || types[j] == framekit::LType::real) num_nans_[X.names()[j]] = fill;
  return *this;
}

framekit::Frame& nan_replacer::transform(framekit::Frame& X) const {
  const double inf = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < X.ncols(); ++j) {
    const std::string name = X.names()[j];
    framekit::Frame one = X.select_one(name);
    if (const auto it = num_nans_.find(name); it != num_nans_.end()) {
      // A float32 column keeps its type: its fill is the largest float32 value.
      double fill = it->second;
      // The fill may be the largest double, which float32 cannot hold, so it is lowered to about
      // 3.4e38.
      if (one.column(0).stype() == framekit::SType::float32)
        fill = std::min(fill, static_cast<double>(std::numeric_limits<float>::max()));
      // Missing values and both infinities take the one (positive) fill.
      one.replace({framekit::Scalar(), framekit::Scalar(inf), framekit::Scalar(-inf)},
                  {framekit::Scalar(fill), framekit::Scalar(fill), framekit::Scalar(fill)});
    } else {
      one.replace(framekit::Scalar(), framekit::Scalar(nan_value_));
    }
    // Written back at the same position, so the column order stays as it was.
    X.set_column(static_cast<int64_t>(j), one.column(0));
  }
  return X;
}

framekit::Frame& nan_replacer::fit_transform(framekit::Frame& X) {
  fit(X);
  return transform(X);
}

}  // namespace vennelcore::transformers
