#pragma once
// The rows of numeric frame columns as a float64 matrix (missing values as
// NaN), for the transformers built on matrix estimators.
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace vennelcore::transformers {

// The columns of `sel` in order. TypeError naming `owner` and the first
// column that is not numeric.
learnkit::RowMatrix numeric_rows(const framekit::Frame& sel, std::string_view owner);

// The rows of X without later repeats of an earlier row (NaN equal to NaN,
// -0 equal to 0).
learnkit::RowMatrix distinct_rows(const learnkit::RowMatrix& X);
// The positions of those rows, in order.
std::vector<Eigen::Index> distinct_row_positions(const learnkit::RowMatrix& X);

}  // namespace vennelcore::transformers
