#pragma once
// The rows a surrogate model reads: numeric columns as numbers, categorical
// ones as the codes of the model's levels.

#include <map>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"

namespace interp_backend {

// The numeric values of one column (missing and text: NaN).
std::vector<double> numeric_values(const framekit::Column& c);

// The mean of the values that are not NaN (0 when there are none).
double mean_of_present(const std::vector<double>& values);

// Rows x features of `frame` for a model; categorical features become the
// codes of `levels` (levels not listed and missing values: NaN).
framekit::NdArray feature_matrix(const framekit::Frame& frame, const std::vector<std::string>& features,
                                 const std::map<std::string, std::vector<std::string>>& levels);

}  // namespace interp_backend
