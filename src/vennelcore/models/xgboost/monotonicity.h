#pragma once
// Monotonicity constraints of an XGBoost fit: the direction of each feature
// is the sign of its Pearson correlation with the target, counted only
// beyond +-0.1; a correlation that is undefined (constant or missing
// values) leaves the feature free.

#include <cstdint>
#include <string>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::models {

// "1,0,-1": one entry per column of X (rows x features); y holds one value
// per row (a two-class target 0/1 counts as -1/+1). Empty for no columns.
// ValueError when X is not two-dimensional or y does not match its rows.
std::string calc_monotonicity_constraints(const framekit::NdArray& X, const framekit::NdArray& y,
                                          std::int64_t classes);

}  // namespace vennelcore::models
