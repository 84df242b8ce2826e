#pragma once
// The trees of a surrogate forest as the library dumps them, and a row's
// prediction through them with one feature unknown: the forest's
// leave-one-covariate-out prediction.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/models/xgboost/booster.h"

namespace interp_backend {

// The trees of a fitted model as JSON documents, and the base score.
struct TreeSet {
  std::vector<nlohmann::json> trees;
  double base_score = 0.5;
};
TreeSet tree_set_of(const vennelcore::models::XgbBooster& booster);

// The prediction of row `row` of X with feature `skip` unknown: at a split on
// it both children count, weighted by their cover (`skip` < 0: the plain
// prediction).
double predict_without(const TreeSet& t, const framekit::NdArray& X, std::size_t row, long skip);

}  // namespace interp_backend
