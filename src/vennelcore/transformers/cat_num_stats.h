#pragma once
// What the text-keyed numeric-by-category encoders share: the statistics of
// a frame over all its rows, and a column's gaps filled with one value.
#include <vector>

#include "framekit/column.h"
#include "framekit/frame.h"
#include "framekit/groupby.h"

namespace vennelcore::transformers {

// Each aggregate of `W` over all its rows; NaN where it has no value (and
// for a frame without rows).
std::vector<double> overall_stats(const framekit::Frame& W, const std::vector<framekit::Agg>& aggs);

// `c` as float64 with its missing values `fill` (they stay missing where
// `fill` is NaN); infinite values stay.
framekit::Column nan_filled(const framekit::Column& c, double fill);

}  // namespace vennelcore::transformers
