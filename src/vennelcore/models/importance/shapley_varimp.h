#pragma once
// Importance of a fitted model's input columns from their mean absolute
// contribution (Shapley value) to its predictions on a frame, the strongest
// column at 1.

#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/models/base/main_model.h"

namespace vennelcore::models {

struct ShapleyImportance {
  std::vector<std::string> feature;
  std::vector<double> imp;
  // Columns "feature" and "imp".
  framekit::Frame to_frame() const;
};

// Rows sorted by "imp", largest first (ties in column order). For more than
// two classes the contributions are averaged over the classes, signs kept,
// before the absolute value. A model whose contributions are all zero gets
// zero importances instead of 0 / 0.
ShapleyImportance calc_shapley_varimp(MainModel& model, const framekit::Frame& X);

}  // namespace vennelcore::models
