#pragma once
// The trees of a surrogate forest as the library dumps them, and a row's
// prediction through them with one feature unknown: the forest's
// leave-one-covariate-out prediction.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/models/xgboost/booster.h"

namespace interp_backend {

// One node of a tree laid out for the walk, read from its dump: a split's
// feature position (-1 at a leaf), its cut, the positions of its children
// and its cover; a leaf's value.
struct WalkNode {
  double cut = 0.0;
  double cover = 0.0;
  double leaf = 0.0;
  std::int32_t feature = -1;
  std::int32_t yes = -1;
  std::int32_t no = -1;
  std::int32_t missing = -1;
};

// A tree's nodes from its root (position 0), and the features it splits
// on, sorted, each once.
struct WalkTree {
  std::vector<WalkNode> nodes;
  std::vector<std::int32_t> split_features;
};

// A tree of the library's JSON dump (with statistics) laid out for the walk.
WalkTree walk_tree(const nlohmann::json& root);

// The trees of a fitted model as JSON documents, the same trees laid out
// for the walk, and the base score.
struct TreeSet {
  std::vector<nlohmann::json> trees;
  std::vector<WalkTree> walk;
  double base_score = 0.5;
};
TreeSet tree_set_of(const vennelcore::models::XgbBooster& booster);

// The prediction of tree `t` for `row` (one value per feature) with feature
// `skip` unknown: at a split on it both children count, weighted by their
// cover (`skip` < 0: the plain prediction).
double walk_without(const WalkTree& t, const double* row, long skip);

// The prediction of row `row` of X with feature `skip` unknown, the base
// score plus every tree's walk_without, summed in tree order.
double predict_without(const TreeSet& t, const framekit::NdArray& X, std::size_t row, long skip);

}  // namespace interp_backend
